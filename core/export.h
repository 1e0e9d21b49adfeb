#pragma once

// The core library is built with hidden visibility; what it offers to other
// libraries carries this mark. Exception types must carry it too, or a catch
// in another library silently misses them.
#define PLA_CORE_EXPORT __attribute__((visibility("default")))
