#pragma once

#include <framework/export.h>
#include <framework/widgets/customedit.h>

#include <QColor>
#include <functional>

namespace pla::fw {

// An edit mask of the form "<mask>;<save literals 0/1>;<blank char>".
//
// Supported mask characters, one per position: 'a'/'A' letter or digit,
// 'l'/'L' letter, '9'/'0' digit, 'c'/'C' any character; '>' upper-cases the
// positions after it, '<' lower-cases them, "<>" switches conversion off.
// The number of positions is the edit's maximum length. Upper-case classes
// (required positions) are accepted like the optional ones while typing: the
// screens check required values themselves when a field is left. Literal
// characters are not supported (a ProgrammingError names the mask).
class PLA_FW_EXPORT EditMask {
public:
    EditMask() = default;
    explicit EditMask(const QString &mask);

    const QString &text() const { return m_text; }
    int length() const { return int(m_positions.size()); }
    bool isEmpty() const { return m_positions.isEmpty(); }

    // The text converted to the case of each position. *ok is false when a
    // character does not fit its position or the text is longer than the mask.
    QString apply(const QString &input, bool *ok) const;
    // Like apply, but drops what does not fit instead of refusing it.
    QString shape(const QString &input) const;

private:
    enum class Kind { AlphaNumeric, Letter, Digit, Any };
    enum class Case { Keep, Upper, Lower };
    struct Position {
        Kind kind;
        Case conversion;
    };
    static bool fits(const Position &position, QChar c);
    static QChar converted(const Position &position, QChar c);
    QString m_text;
    QList<Position> m_positions;
};

// A one-line edit limited by an edit mask, built on a validator and the
// maximum length rather than Qt's input mask, so Text() is exactly what the
// user sees, with no mask blanks. OnChange runs (through the event
// dispatcher) on every real change of the text, typed or written by code;
// writing the text the edit already holds runs nothing. Entered by the
// keyboard it selects its whole text (see TCustomEdit).
class PLA_FW_EXPORT TMaskEdit : public TCustomEdit {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget *parent = nullptr);
    ~TMaskEdit() override;

    QString EditMaskText() const { return m_mask.text(); }
    void SetEditMask(const QString &mask);

    QString Text() const { return text(); }
    // Writes text as the mask shapes it: case converted, cut to the mask's
    // length, characters that fit no position dropped.
    void SetText(const QString &text);

    // Selects the whole text, also when a change of the text is still being
    // finished by Qt (it would drop a selection made before).
    void SelectAll();

    QColor Color() const;
    void SetColor(const QColor &color);

    std::function<void()> OnChange;

private:
    class Validator;
    void textWasChanged(const QString &text);

    EditMask m_mask;
    Validator *m_validator = nullptr;
    QString m_lastText;
};

} // namespace pla::fw
