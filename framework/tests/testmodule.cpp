// A screen module as small as one can be, for the module loader's test:
// IniProc takes the address of a host byte from element 0 of the array
// (a pointer-sized integer) and writes the array's length into it.

#include <QVariant>
#include <QVariantList>

#define TESTMOD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
struct Counters {
    int initialize = 0;
    int finalize = 0;
    int iniProc = 0;
};
Counters counters;
} // namespace

TESTMOD_EXPORT void Initialize() {
    ++counters.initialize;
}

TESTMOD_EXPORT void Finalize() {
    ++counters.finalize;
}

TESTMOD_EXPORT void IniProc(const QVariant &params) {
    ++counters.iniProc;
    const QVariantList array = params.toList();
    auto *flag = reinterpret_cast<unsigned char *>(quintptr(array.value(0).toULongLong()));
    if (flag)
        *flag = static_cast<unsigned char>(array.size());
}

// For the test only: how often each hook ran.
TESTMOD_EXPORT const int *TestModuleCounters() {
    return &counters.initialize;
}
