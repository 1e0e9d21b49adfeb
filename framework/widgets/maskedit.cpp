#include "maskedit.h"

#include "colors.h"

#include <core/exceptions.h>
#include <framework/eventdispatcher.h>

#include <QValidator>

namespace pla::fw {

EditMask::EditMask(const QString &mask)
    : m_text(mask) {
    // Only the mask part counts: "save literals" has no meaning without
    // literals, and the blank character is never shown.
    const QString body = mask.section(QLatin1Char(';'), 0, 0);
    Case conversion = Case::Keep;
    for (int i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('<') && i + 1 < body.size() && body.at(i + 1) == QLatin1Char('>')) {
            conversion = Case::Keep;
            ++i;
        } else if (c == QLatin1Char('>')) {
            conversion = Case::Upper;
        } else if (c == QLatin1Char('<')) {
            conversion = Case::Lower;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            m_positions.append({Kind::AlphaNumeric, conversion});
        } else if (c == QLatin1Char('l') || c == QLatin1Char('L')) {
            m_positions.append({Kind::Letter, conversion});
        } else if (c == QLatin1Char('9') || c == QLatin1Char('0')) {
            m_positions.append({Kind::Digit, conversion});
        } else if (c == QLatin1Char('c') || c == QLatin1Char('C')) {
            m_positions.append({Kind::Any, conversion});
        } else {
            throw ProgrammingError(
                QStringLiteral("Máscara de edição não suportada: \"%1\".").arg(mask));
        }
    }
}

bool EditMask::fits(const Position &position, QChar c) {
    switch (position.kind) {
    case Kind::AlphaNumeric:
        return c.isLetterOrNumber();
    case Kind::Letter:
        return c.isLetter();
    case Kind::Digit:
        return c.isDigit();
    case Kind::Any:
        return c.isPrint();
    }
    return false;
}

QChar EditMask::converted(const Position &position, QChar c) {
    switch (position.conversion) {
    case Case::Upper:
        return c.toUpper();
    case Case::Lower:
        return c.toLower();
    case Case::Keep:
        break;
    }
    return c;
}

QString EditMask::apply(const QString &input, bool *ok) const {
    *ok = true;
    if (m_positions.isEmpty())
        return input;
    if (input.size() > m_positions.size()) {
        *ok = false;
        return {};
    }
    QString out = input;
    for (int i = 0; i < out.size(); ++i) {
        if (!fits(m_positions.at(i), out.at(i))) {
            *ok = false;
            return {};
        }
        out[i] = converted(m_positions.at(i), out.at(i));
    }
    return out;
}

QString EditMask::shape(const QString &input) const {
    if (m_positions.isEmpty())
        return input;
    QString out;
    for (QChar c : input) {
        if (out.size() == m_positions.size())
            break;
        const Position &position = m_positions.at(out.size());
        if (fits(position, c))
            out.append(converted(position, c));
    }
    return out;
}

// Refuses keystrokes that do not fit their position and converts the case in
// place, so the edit never holds a text the mask would not produce.
class TMaskEdit::Validator : public QValidator {
public:
    Validator(const EditMask &mask, QObject *parent)
        : QValidator(parent)
        , m_mask(mask) {}

    State validate(QString &input, int &) const override {
        bool ok = false;
        const QString shaped = m_mask.apply(input, &ok);
        if (!ok)
            return Invalid;
        input = shaped;
        return Acceptable;
    }

private:
    const EditMask &m_mask;
};

TMaskEdit::TMaskEdit(QWidget *parent)
    : TCustomEdit(parent) {
    m_validator = new Validator(m_mask, this);
    setValidator(m_validator);
    connect(this, &QLineEdit::textChanged, this, &TMaskEdit::textWasChanged);
}

TMaskEdit::~TMaskEdit() = default;

void TMaskEdit::SetEditMask(const QString &mask) {
    m_mask = EditMask(mask);
    setMaxLength(m_mask.isEmpty() ? 32767 : m_mask.length());
    SetText(text());
}

void TMaskEdit::SetText(const QString &newText) {
    setText(m_mask.shape(newText));
}

void TMaskEdit::SelectAll() {
    selectAll();
    // A text just written with a validator is finished by a queued call of
    // the line control that clears the selection: select once more after it.
    QMetaObject::invokeMethod(this, &QLineEdit::selectAll, Qt::QueuedConnection);
}

QColor TMaskEdit::Color() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

void TMaskEdit::SetColor(const QColor &color) {
    setBackgroundColor(this, color);
}

void TMaskEdit::textWasChanged(const QString &newText) {
    if (newText == m_lastText)
        return;
    m_lastText = newText;
    if (OnChange)
        runHandler(OnChange);
}

} // namespace pla::fw
