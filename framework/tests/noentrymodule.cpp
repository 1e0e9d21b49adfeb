// A library in the modules folder that is no screen module: it lacks IniProc.

extern "C" __attribute__((visibility("default"))) int NotAnEntry() {
    return 1;
}
