#pragma once

#include "remoteobject.h"

#include <memory>

namespace pla::server {

class CallLog;
class Sessions;

// The remote object of the dish-type import screen and its four methods.
// Every call needs a session; the operator is the session's, and each
// method answers only about branches that operator may work in.
QString rdmImpTPName();
std::shared_ptr<RemoteObject> makeRdmImpTP(CallLog &log, Sessions &sessions);

// Every object this server offers: the screen's and the sign-in's.
ObjectRegistry standardObjects(CallLog &log, Sessions &sessions);

} // namespace pla::server
