#pragma once

// Reading fixed runs of ASCII digits, for the parsers of fixed formats
// (dates on the wire, dates typed in an edit's format) that need no
// regular expression engine.

#include <QStringView>

#include <optional>

namespace pla {

inline bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The number written by exactly `count` ASCII digits at `pos` of text;
// nothing when text is shorter or another character is there.
inline std::optional<int> digitsAt(QStringView text, qsizetype pos, qsizetype count) {
    if (pos < 0 || count <= 0 || pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        if (!isAsciiDigit(text.at(i))) {
            return std::nullopt;
        }
        value = value * 10 + (text.at(i).unicode() - u'0');
    }
    return value;
}

} // namespace pla
