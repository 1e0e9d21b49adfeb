#include "modalwatch.h"

#include <QApplication>

namespace pla::test {

ModalWatch::ModalWatch(std::function<void(QWidget *modal)> action)
    : m_action(std::move(action))
    , m_timer(std::make_unique<QTimer>()) {
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { poll(); });
    m_timer->start(10);
}

ModalWatch::~ModalWatch() = default;

void ModalWatch::poll() {
    QWidget *modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) {
        return;
    }
    // Its activation may come a little after it shows (a loaded machine):
    // keys sent before would reach the window behind it.
    if (QApplication::activeWindow() != modal) {
        if (!m_waited.isValid()) {
            m_waited.start();
        }
        if (m_waited.elapsed() < 2000) {
            return;
        }
    }
    m_timer->stop();
    m_shown = true;
    m_action(modal);
}

} // namespace pla::test
