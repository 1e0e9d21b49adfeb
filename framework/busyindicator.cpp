/*
 * Keeps at most one small frameless window on screen while a caller waits, with a turning ring of
 * dots beside a caption. Showing it reuses or replaces the window held in a static QPointer and
 * paints it synchronously; after that a timer turns the ring whenever an event loop runs. Hiding
 * deletes the window. The query functions read the same pointer, so a window destroyed along with
 * its parent form counts as hidden.
 */
#include <framework/busyindicator.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <numbers>

namespace pla::fw {

namespace {

QString captionFor(int kind) {
    switch (kind) {
    case aviConnecting:
        return QStringLiteral("Conectando ao servidor...");
    case aviWorking:
        return QStringLiteral("Processando...");
    default:
        throw pla::ProgrammingError(QStringLiteral("Tipo de animação desconhecido: %1.").arg(kind));
    }
}

// A frameless, non-activating window with a turning ring of dots and a caption.
class BusyWindow : public QWidget {
public:
    explicit BusyWindow(QWidget *mainForm)
        // A tool-tip kind of window: no platform activates it on show (the
        // offscreen one activates any other window, whatever its attributes).
        : QWidget(mainForm, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(220, 64);
        m_timer.setInterval(kStepMs);
        connect(&m_timer, &QTimer::timeout, this, &BusyWindow::step);
    }

    void setCaption(const QString &caption) {
        m_caption = caption;
        update();
    }
    const QString &caption() const { return m_caption; }

    void start() {
        centre();
        show();
        m_timer.start();
        repaint(); // visible at once, before the caller blocks on the server
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().window());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));

        const QPointF centre(32, height() / 2.0);
        const double radius = 14;
        for (int i = 0; i < kDots; ++i) {
            // The dot at the current step is darkest; the ones behind it fade.
            const int age = (m_step - i + kDots) % kDots;
            // With m_step at 3, dot 3 has age 0 and alpha 1.0, dot 2 has age 1 and alpha 0.9, and
            // dot 4 has age 9 and alpha 0.1. Adding kDots before the modulo keeps the age from
            // going negative.
            QColor colour = palette().windowText().color();
            colour.setAlphaF(1.0 - age / double(kDots));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // Dot 0 sits at three o'clock; y grows downwards on a widget, so the ring turns
            // clockwise.
            const double angle = 2 * std::numbers::pi * i / kDots;
            p.drawEllipse(centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), 3.0,
                          3.0);
        }
        p.setPen(palette().windowText().color());
        p.drawText(rect().adjusted(60, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
    }

private:
    static constexpr int kDots = 10;
    static constexpr int kStepMs = 80;

    void step() {
        // Wraps after ten steps of 80 ms, so one turn takes about 0.8 s.
        m_step = (m_step + 1) % kDots;
        update();
    }

    // Takes the first of the parent form, the active window and the primary screen that is
    // available. With none of them the rectangle stays invalid and the window is not moved.
    void centre() {
        QRect over;
        if (QWidget *form = parentWidget(); form && form->isVisible())
            over = form->frameGeometry();
        else if (QWidget *active = QApplication::activeWindow())
            over = active->frameGeometry();
        else if (QScreen *screen = QGuiApplication::primaryScreen())
            over = screen->availableGeometry();
        if (over.isValid())
            move(over.center() - QPoint(width() / 2, height() / 2));
    }

    QTimer m_timer;
    QString m_caption;
    int m_step = 0;
};

QPointer<BusyWindow> &current() {
    static QPointer<BusyWindow> window;
    return window;
}

} // namespace

void ActiveShowAvi(QWidget *mainForm, int kind) {
    // Looked up first, so an unknown kind throws before a window already showing is touched.
    const QString caption = captionFor(kind);
    // A reference to the shared pointer, not a copy: after DeactiveShowAvi deletes the window it
    // reads null here, and the next test creates a new one under the new form.
    QPointer<BusyWindow> &window = current();
    if (window && window->parentWidget() != mainForm)
        DeactiveShowAvi();
    if (!window)
        window = new BusyWindow(mainForm);
    window->setCaption(caption);
    window->start();
}

void DeactiveShowAvi() {
    // Deleted rather than kept: a window left over would outlive its form.
    if (QPointer<BusyWindow> &window = current())
        delete window.data();
}

bool isBusyIndicatorVisible() {
    return current() && current()->isVisible();
}

QString busyIndicatorCaption() {
    return isBusyIndicatorVisible() ? current()->caption() : QString();
}

} // namespace pla::fw
