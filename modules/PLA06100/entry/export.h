#pragma once

// The module is built with hidden visibility: only its entry points and the
// dialog class are visible to the host's loader and to tests.
#define PLA06100_EXPORT __attribute__((visibility("default")))
