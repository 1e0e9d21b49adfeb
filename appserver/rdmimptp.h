#pragma once

#include "remoteobject.h"

#include <memory>

namespace pla::server {

class CallLog;

// The remote object of the dish-type import screen and its four methods.
QString rdmImpTPName();
std::shared_ptr<RemoteObject> makeRdmImpTP(CallLog &log);

// Every object this server offers.
ObjectRegistry standardObjects(CallLog &log);

} // namespace pla::server
