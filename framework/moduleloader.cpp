#include <framework/moduleloader.h>

#include <framework/hostservices.h>

#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QList>

#include <algorithm>

namespace pla::fw {

namespace {

struct LoadedModule {
    IniProcFunction iniProc = nullptr;
    ModuleHookFunction finalize = nullptr;
};

// Loaded once and kept: a module's code may back widgets and metatypes that
// outlive its IniProc. Order of loading, for Finalize.
QList<QPair<QString, LoadedModule>> &loadedModules() {
    static QList<QPair<QString, LoadedModule>> modules;
    return modules;
}

const LoadedModule &load(const QString &code) {
    for (const auto &[loadedCode, module] : loadedModules()) {
        if (loadedCode == code)
            return module;
    }
    const QString path = modulePath(code);
    if (!QFileInfo(path).isFile())
        throw ModuleLoadError(
            QStringLiteral("Módulo da tela %1 não encontrado em %2.").arg(code, path));

    // The library stays mapped when this object goes: only unload() unmaps it.
    QLibrary library(path);
    if (!library.load()) {
        throw ModuleLoadError(
            QStringLiteral("Não foi possível carregar o módulo da tela %1 (%2): %3")
                .arg(code, path, library.errorString()));
    }
    LoadedModule module;
    module.iniProc = reinterpret_cast<IniProcFunction>(library.resolve("IniProc"));
    if (!module.iniProc) {
        library.unload();
        throw ModuleLoadError(
            QStringLiteral("O módulo da tela %1 (%2) não exporta a entrada IniProc.")
                .arg(code, path));
    }
    module.finalize = reinterpret_cast<ModuleHookFunction>(library.resolve("Finalize"));
    loadedModules().append({code, module});
    if (auto initialize = reinterpret_cast<ModuleHookFunction>(library.resolve("Initialize")))
        initialize();
    return loadedModules().constLast().second;
}

} // namespace

QString modulePath(const QString &screenCode) {
    return HostContext::instance().modulesDir + QStringLiteral("/lib") + screenCode +
           QStringLiteral(".so");
}

void LoadBPL(const QString &screenCode, const QVariant &params) {
    const QString code = screenCode.trimmed().toUpper();
    // The code becomes a file name: letters and digits only, no path.
    const bool valid = !code.isEmpty() && std::all_of(code.cbegin(), code.cend(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
    if (!valid)
        throw ModuleLoadError(QStringLiteral("Código de tela inválido: \"%1\".").arg(screenCode));
    const IniProcFunction iniProc = load(code).iniProc;
    iniProc(params);
}

void finalizeModules() {
    QList<QPair<QString, LoadedModule>> &modules = loadedModules();
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
        if (ModuleHookFunction finalize = std::exchange(it->second.finalize, nullptr))
            finalize();
    }
}

} // namespace pla::fw
