#pragma once

#include <framework/export.h>
#include <framework/widgets/customedit.h>

#include <core/tdatetime.h>

#include <QColor>
#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>

class QCalendarWidget;
class QLabel;
class QToolButton;

namespace pla::fw {

class ModalGuard;

enum class TDateEditStyle { desNormal, desUpDown };

// A date edit in the host locale's short date format ("dd/MM/yyyy"): the
// digits go through an input mask with "_" blanks, a button on the right
// opens a calendar (also Alt+Down or F4; a click or Enter on a day picks it,
// Esc closes it).
//
// Text() is "" while no digit is typed and otherwise the text as shown,
// blanks included ("12/0_/____"). GetDate() is 0 for an empty, incomplete or
// impossible text. OnDateChange runs (through the event dispatcher) whenever
// the date changes, typed, set or cleared by code; a text that is no date
// counts as no date, and going from a date to the same date runs nothing.
//
// ShowDia shows the weekday name (from NomeSemana, Sunday first) of a valid
// date inside the control's right side: the full name when the control is
// wide enough, its first three letters otherwise, nothing when even that
// would cover the digits; the tooltip always names the full weekday.
//
// EditStyle desUpDown adds small up/down buttons, and the Up and Down keys
// then step the part of the date under the cursor: the day (crossing into
// the next or previous month), the month or the year (a day the target month
// lacks becomes its last day). On an empty edit they enter today's date; on
// an incomplete or impossible text they do nothing.
//
// Entered by the keyboard it selects its whole text (see TCustomEdit), so
// that the digits typed replace the date.
class PLA_FW_EXPORT TDateEditPlus : public TCustomEdit {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget *parent = nullptr);
    ~TDateEditPlus() override;

    QString Text() const;
    bool IsEmpty() const { return Text().isEmpty(); }

    TDateTime GetDate() const;
    void SetDate(TDateTime date); // 0 clears
    TDateTime GetPrimDia() const; // first day of the entered month, 0 when no date
    TDateTime GetUltDia() const;  // last day of the entered month, 0 when no date

    // Raises (through MensErro) when the text is neither empty nor a valid
    // date: 'Data inválida: "31/02/2026".' naming the text as shown. Before
    // raising it puts the focus back on this edit with its text selected, so
    // the user corrects it in place.
    void CheckValidDate();

    std::function<void()> OnDateChange;

    QColor ValidDateColor() const { return m_validDateColor; }
    void SetValidDateColor(const QColor &color);
    QColor Color() const;
    void SetColor(const QColor &color);

    // SaveTime false (the default) drops the time of day given to SetDate;
    // true keeps it and GetDate adds it back.
    bool SaveTime() const { return m_saveTime; }
    void SetSaveTime(bool saveTime);

    const QStringList &NomeSemana() const { return m_weekdayNames; }
    void SetNomeSemana(const QStringList &names); // 7 names, Sunday first

    bool ShowDia() const { return m_showDia; }
    void SetShowDia(bool show);

    TDateEditStyle EditStyle() const { return m_editStyle; }
    void SetEditStyle(TDateEditStyle style);

    const QImage &ButtonBitmap() const { return m_buttonBitmap; }
    void SetButtonBitmap(const QImage &bitmap);

    // AutoSize on makes the control take the height its font needs; off
    // (the screens' choice) keeps the geometry it was given.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    void SelectAll() { selectAll(); }

    // Opens the calendar pop-up; closes it when open.
    void DropDown();
    bool isCalendarShown() const;
    QCalendarWidget *calendar() const; // the pop-up's calendar, once opened

    // Steps the part of the date under the cursor (desUpDown behaviour).
    void StepDate(int delta);

    // The weekday text shown for ShowDia, empty when none.
    QString shownWeekday() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class CalendarPopup;
    struct Section {
        int start;
        int length;
    };
    void buildMask();
    void createUpDownButtons();
    void textWasChanged();
    void updateLook();
    void layoutButtons();
    void calendarPicked(QDate date);
    void calendarClosed();
    TDateTime dateOfText() const;

    QString m_format;
    Section m_day{0, 2}, m_month{3, 2}, m_year{6, 4};
    QColor m_validDateColor;
    QColor m_textColor;
    bool m_saveTime = false;
    double m_timeOfDay = 0.0;
    QStringList m_weekdayNames;
    bool m_showDia = true;
    TDateEditStyle m_editStyle = TDateEditStyle::desNormal;
    QImage m_buttonBitmap;
    bool m_autoSize = false;
    TDateTime m_lastDate;

    QToolButton *m_calendarButton = nullptr;
    QToolButton *m_upButton = nullptr;
    QToolButton *m_downButton = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    CalendarPopup *m_popup = nullptr;
    std::unique_ptr<ModalGuard> m_popupGuard;
};

} // namespace pla::fw
