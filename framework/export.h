#pragma once

// The framework library is built with hidden visibility; what hosts and
// modules use carries this mark (exception types and QObject classes too).
#define PLA_FW_EXPORT __attribute__((visibility("default")))
