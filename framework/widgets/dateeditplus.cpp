#include "dateeditplus.h"

#include "colors.h"
#include "pictures.h"

#include <core/dateformat.h>
#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/messagedlg.h>

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace pla::fw {

namespace {

constexpr QChar kBlank = QLatin1Char('_');
// Characters with a meaning in Qt's input masks, escaped when the date
// separator is one of them.
const QString kMaskMeta = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\");

QStringList defaultWeekdayNames() {
    QStringList names;
    const QLocale locale = hostLocale();
    for (int day : {7, 1, 2, 3, 4, 5, 6}) {
        QString name = locale.standaloneDayName(day, QLocale::LongFormat);
        if (!name.isEmpty())
            name[0] = name.at(0).toUpper();
        names.append(name);
    }
    return names;
}

} // namespace

// The calendar window: a pop-up that closes on Esc, on a click outside and
// when a day is picked.
class TDateEditPlus::CalendarPopup : public QFrame {
public:
    explicit CalendarPopup(TDateEditPlus *owner)
        : QFrame(owner, Qt::Popup) {
        setFrameShape(QFrame::Box);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        calendar = new QCalendarWidget(this);
        calendar->setLocale(hostLocale());
        calendar->setFirstDayOfWeek(Qt::Sunday);
        calendar->setGridVisible(true);
        layout->addWidget(calendar);
        calendar->installEventFilter(this);
        setFocusProxy(calendar);
    }

    QCalendarWidget *calendar;
    std::function<void()> onHide;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool altUp = key->key() == Qt::Key_Up && (key->modifiers() & Qt::AltModifier);
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F4 || altUp) {
                hide();
                return true;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

    void hideEvent(QHideEvent *event) override {
        QFrame::hideEvent(event);
        if (onHide)
            onHide();
    }
};

TDateEditPlus::TDateEditPlus(QWidget *parent)
    : TCustomEdit(parent)
    , m_validDateColor(clWindowText())
    , m_textColor(clWindowText())
    , m_weekdayNames(defaultWeekdayNames()) {
    buildMask();

    m_calendarButton = new QToolButton(this);
    m_calendarButton->setFocusPolicy(Qt::NoFocus);
    m_calendarButton->setCursor(Qt::ArrowCursor);
    m_calendarButton->setAutoRaise(true);
    m_calendarButton->setToolTip(QStringLiteral("Calendário (Alt+Seta para baixo)"));
    SetButtonBitmap(calendarGlyph());
    connect(m_calendarButton, &QToolButton::clicked, this, &TDateEditPlus::DropDown);
    // The up/down buttons and the weekday's label are made when first
    // needed: most date edits never show them, and every child costs its
    // creation, its font and palette and its share of each paint.

    connect(this, &QLineEdit::textChanged, this, &TDateEditPlus::textWasChanged);
    layoutButtons();
    updateLook();
}

TDateEditPlus::~TDateEditPlus() {
    // The pop-up is a child: delete it while the guard it reports to exists.
    if (m_popup) {
        m_popup->onHide = nullptr;
        delete m_popup;
    }
}

void TDateEditPlus::buildMask() {
    m_format = shortDateFormat();
    QString mask;
    for (QChar c : m_format) {
        if (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'))
            mask.append(QLatin1Char('9'));
        else if (kMaskMeta.contains(c))
            mask.append(QLatin1Char('\\')).append(c);
        else
            mask.append(c);
    }
    auto sectionOf = [this](QChar letter) {
        const int start = int(m_format.indexOf(letter));
        int length = 0;
        while (start + length < m_format.size() && m_format.at(start + length) == letter)
            ++length;
        return Section{start, length};
    };
    m_day = sectionOf(QLatin1Char('d'));
    m_month = sectionOf(QLatin1Char('M'));
    m_year = sectionOf(QLatin1Char('y'));
    setInputMask(mask + QLatin1Char(';') + kBlank);
}

QString TDateEditPlus::Text() const {
    const QString shown = displayText();
    for (QChar c : shown) {
        if (c.isDigit())
            return shown;
    }
    return {};
}

TDateTime TDateEditPlus::dateOfText() const {
    const QString shown = displayText();
    if (shown.contains(kBlank))
        return {};
    bool ok = false;
    const TDateTime date = StrToDate(shown, &ok);
    return ok ? date : TDateTime();
}

TDateTime TDateEditPlus::GetDate() const {
    const TDateTime date = dateOfText();
    if (date.isNull() || !m_saveTime)
        return date;
    return date + m_timeOfDay;
}

void TDateEditPlus::SetDate(TDateTime date) {
    m_timeOfDay = m_saveTime && !date.isNull() ? date.timeOfDay() : 0.0;
    setText(date.isNull() ? QString() : DateToStr(date.dateOnly()));
}

TDateTime TDateEditPlus::GetPrimDia() const {
    return PriDiaMes(dateOfText());
}

TDateTime TDateEditPlus::GetUltDia() const {
    return UltimoDiaMes(dateOfText());
}

void TDateEditPlus::CheckValidDate() {
    const QString shown = Text();
    if (shown.isEmpty() || !dateOfText().isNull())
        return;
    setFocus(Qt::OtherFocusReason);
    selectAll();
    MensErro(QStringLiteral("Data inválida: \"%1\".").arg(shown));
}

void TDateEditPlus::SetValidDateColor(const QColor &color) {
    m_validDateColor = color;
    updateLook();
}

QColor TDateEditPlus::Color() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

void TDateEditPlus::SetColor(const QColor &color) {
    setBackgroundColor(this, color);
}

void TDateEditPlus::SetSaveTime(bool saveTime) {
    m_saveTime = saveTime;
    if (!m_saveTime)
        m_timeOfDay = 0.0;
}

void TDateEditPlus::SetNomeSemana(const QStringList &names) {
    m_weekdayNames = names;
    updateLook();
}

void TDateEditPlus::SetShowDia(bool show) {
    m_showDia = show;
    updateLook();
}

void TDateEditPlus::SetEditStyle(TDateEditStyle style) {
    m_editStyle = style;
    const bool upDown = style == TDateEditStyle::desUpDown;
    if (upDown && !m_upButton)
        createUpDownButtons();
    if (m_upButton) {
        m_upButton->setVisible(upDown);
        m_downButton->setVisible(upDown);
    }
    layoutButtons();
    updateLook();
}

void TDateEditPlus::createUpDownButtons() {
    m_upButton = new QToolButton(this);
    m_downButton = new QToolButton(this);
    for (QToolButton *button : {m_upButton, m_downButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        button->setAutoRepeat(true);
    }
    m_upButton->setArrowType(Qt::UpArrow);
    m_downButton->setArrowType(Qt::DownArrow);
    connect(m_upButton, &QToolButton::clicked, this, [this] { StepDate(1); });
    connect(m_downButton, &QToolButton::clicked, this, [this] { StepDate(-1); });
}

void TDateEditPlus::SetButtonBitmap(const QImage &bitmap) {
    if (!m_buttonBitmap.isNull() && bitmap.cacheKey() == m_buttonBitmap.cacheKey())
        return; // the same picture (the shared calendar glyph): nothing to redo
    m_buttonBitmap = bitmap;
    m_calendarButton->setIcon(QIcon(QPixmap::fromImage(bitmap)));
    m_calendarButton->setIconSize(bitmap.size());
}

void TDateEditPlus::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    if (m_autoSize)
        resize(width(), sizeHint().height());
}

bool TDateEditPlus::isCalendarShown() const {
    return m_popup && m_popup->isVisible();
}

QCalendarWidget *TDateEditPlus::calendar() const {
    return m_popup ? m_popup->calendar : nullptr;
}

void TDateEditPlus::DropDown() {
    if (isCalendarShown()) {
        m_popup->hide();
        return;
    }
    if (!isEnabled() || isReadOnly())
        return;
    // Opened with the mouse from another control: the focus moves here first,
    // as a normal move between controls; an exit handler that refuses it
    // keeps the calendar closed.
    if (!hasFocus()) {
        setFocus(Qt::MouseFocusReason);
        if (window()->focusWidget() != this)
            return;
    }
    if (!m_popup) {
        m_popup = new CalendarPopup(this);
        connect(m_popup->calendar, &QCalendarWidget::clicked, this, &TDateEditPlus::calendarPicked);
        connect(m_popup->calendar, &QCalendarWidget::activated, this,
                &TDateEditPlus::calendarPicked);
        m_popup->onHide = [this] { calendarClosed(); };
    }
    const TDateTime date = dateOfText();
    m_popup->calendar->setSelectedDate(date.isNull() ? QDate::currentDate() : date.toDate());
    m_popupGuard = std::make_unique<ModalGuard>();
    m_popup->adjustSize();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_popup->calendar->setFocus(Qt::PopupFocusReason);
}

void TDateEditPlus::calendarPicked(QDate date) {
    m_popup->hide();
    SetDate(TDateTime::fromDate(date) + m_timeOfDay);
    selectAll();
}

void TDateEditPlus::calendarClosed() {
    // Hands the focus back to the dialog's active control (this edit when
    // the calendar was opened from it).
    m_popupGuard.reset();
}

void TDateEditPlus::StepDate(int delta) {
    if (!isEnabled() || isReadOnly())
        return;
    if (Text().isEmpty()) {
        SetDate(TDateTime::fromDate(QDate::currentDate()));
        return;
    }
    const TDateTime date = dateOfText();
    if (date.isNull())
        return;
    const int cursor = cursorPosition();
    TDateTime stepped;
    auto within = [cursor](const Section &section) {
        return section.start >= 0 && cursor >= section.start &&
               cursor <= section.start + section.length;
    };
    if (within(m_day))
        stepped = date + delta;
    else if (within(m_month))
        stepped = SomaMes(date, delta);
    else
        stepped = SomaMes(date, 12 * delta);
    SetDate(stepped + m_timeOfDay);
    setCursorPosition(cursor);
}

QString TDateEditPlus::shownWeekday() const {
    return !m_weekdayLabel || m_weekdayLabel->isHidden() ? QString() : m_weekdayLabel->text();
}

void TDateEditPlus::keyPressEvent(QKeyEvent *event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    if ((event->key() == Qt::Key_Down && alt) || event->key() == Qt::Key_F4) {
        DropDown();
        return;
    }
    if (m_editStyle == TDateEditStyle::desUpDown && !alt &&
        (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        StepDate(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    TCustomEdit::keyPressEvent(event);
}

void TDateEditPlus::resizeEvent(QResizeEvent *event) {
    TCustomEdit::resizeEvent(event);
    updateLook();
}

void TDateEditPlus::changeEvent(QEvent *event) {
    TCustomEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateLook();
}

void TDateEditPlus::layoutButtons() {
    const int side = qMax(12, height() - 4);
    int right = width() - 2;
    m_calendarButton->setGeometry(right - side, 2, side, side);
    right -= side;
    if (m_editStyle == TDateEditStyle::desUpDown) {
        const int half = side / 2;
        m_upButton->setGeometry(right - 11, 2, 11, half);
        m_downButton->setGeometry(right - 11, 2 + half, 11, side - half);
        right -= 11;
    }
    const QMargins margins(0, 0, width() - right, 0);
    if (textMargins() != margins) // setting them asks for a new layout, changed or not
        setTextMargins(margins);
}

void TDateEditPlus::textWasChanged() {
    updateLook();
    const TDateTime date = GetDate();
    if (date == m_lastDate)
        return;
    m_lastDate = date;
    if (OnDateChange)
        runHandler(OnDateChange);
}

void TDateEditPlus::updateLook() {
    layoutButtons(); // a hidden control gets no resize events
    const TDateTime date = dateOfText();
    const QColor wanted = date.isNull() ? clWindowText() : m_validDateColor;
    if (wanted != m_textColor) {
        m_textColor = wanted;
        setTextColor(this, wanted);
    }

    QString name;
    if (m_showDia && !date.isNull() && m_weekdayNames.size() == 7)
        name = m_weekdayNames.at(date.toDate().dayOfWeek() % 7);
    if (toolTip() != name)
        setToolTip(name);

    // The weekday goes in the free space between the digits and the buttons;
    // with no weekday to show there is nothing to measure.
    QString shown;
    int digits = 0;
    int free = 0;
    if (!name.isEmpty()) {
        const QFontMetrics metrics(font());
        digits = metrics.horizontalAdvance(displayText()) + 8;
        free = width() - textMargins().right() - digits;
        if (metrics.horizontalAdvance(name) <= free)
            shown = name;
        else if (metrics.horizontalAdvance(name.left(3)) <= free)
            shown = name.left(3);
    }
    if (shown.isEmpty()) {
        if (m_weekdayLabel)
            m_weekdayLabel->hide();
        return;
    }
    if (!m_weekdayLabel) {
        m_weekdayLabel = new QLabel(this);
        m_weekdayLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_weekdayLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_weekdayLabel->setText(shown);
    m_weekdayLabel->setGeometry(digits, 0, qMax(0, free - 2), height());
    m_weekdayLabel->show();
}

} // namespace pla::fw
