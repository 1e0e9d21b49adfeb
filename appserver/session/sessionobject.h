#pragma once

#include "../remoteobject.h"

#include <memory>

namespace pla::server {

class Sessions;

// The sign-in object, POST /Sessao:
//   Entrar(operador, senha) -> {"token", "operador", "nome", "expira",
//                               "ociosidade"}
//   Sair()                  -> whether a session was ended (the one of
//                              the request's Authorization)
QString sessionObjectName();
std::shared_ptr<RemoteObject> makeSessionObject(Sessions &sessions);

} // namespace pla::server
