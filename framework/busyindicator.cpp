#include <framework/busyindicator.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <array>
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

constexpr int kDots = 10;
constexpr double kRingRadius = 14;
constexpr double kDotRadius = 3;
// The ring's picture: a square around its centre, with a pixel to spare.
constexpr int kRingSide = 2 * int(kRingRadius + kDotRadius) + 2;

// The ring of dots at one step, in one colour: the dot at the step darkest,
// the ones behind it fading. Antialiased ellipses cost far more to draw
// than a picture does, and every wait shows the same few frames: each is
// drawn once per process (36 x 36 pixels each, ten at most).
const QImage &ringFrame(int step, const QColor &colour) {
    static QRgb drawnIn = 0;
    static std::array<QImage, kDots> frames;
    if (colour.rgba() != drawnIn) {
        frames = {};
        drawnIn = colour.rgba();
    }
    QImage &frame = frames[std::size_t(step)];
    if (frame.isNull()) {
        frame = QImage(kRingSide, kRingSide, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre(kRingSide / 2, kRingSide / 2);
        for (int i = 0; i < kDots; ++i) {
            const int age = (step - i + kDots) % kDots;
            QColor dot = colour;
            dot.setAlphaF(1.0 - age / double(kDots));
            p.setBrush(dot);
            const double angle = 2 * std::numbers::pi * i / kDots;
            p.drawEllipse(centre +
                              QPointF(kRingRadius * std::cos(angle), kRingRadius * std::sin(angle)),
                          kDotRadius, kDotRadius);
        }
    }
    return frame;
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
        p.fillRect(rect(), palette().window());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));

        // The ring's centre stands at (32, half the height).
        const QColor text = palette().windowText().color();
        p.drawImage(QPoint(32 - kRingSide / 2, height() / 2 - kRingSide / 2),
                    ringFrame(m_step, text));
        p.setPen(text);
        p.drawText(rect().adjusted(60, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
    }

private:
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
