#pragma once

#include <framework/export.h>

#include <core/exceptions.h>

#include <QString>
#include <QVariant>

namespace pla::fw {

// A screen module that cannot be found or lacks its entry. The message,
// in Portuguese, names the screen code and the library path.
class PLA_FW_EXPORT ModuleLoadError : public pla::Exception {
public:
    using Exception::Exception;
};

// The entry every screen module exports with C linkage:
//   extern "C" void IniProc(const QVariant &params);
// and, optionally, extern "C" void Initialize() and void Finalize().
using IniProcFunction = void (*)(const QVariant &);
using ModuleHookFunction = void (*)();

// Runs the screen with that code: loads <modules dir>/lib<CODE>.so once
// (calling its Initialize), then calls its IniProc with params. Returns when
// the module's IniProc returns; what IniProc raises travels on.
PLA_FW_EXPORT void LoadBPL(const QString &screenCode, const QVariant &params);

// The library file of a screen code in the host's modules folder.
PLA_FW_EXPORT QString modulePath(const QString &screenCode);

// Calls Finalize of every module loaded, once, at host shutdown. The
// libraries stay mapped: their code may still back objects Qt holds.
PLA_FW_EXPORT void finalizeModules();

} // namespace pla::fw
