#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace pla::test {

// Runs action on the next modal window (a pick list, a dialog, a screen)
// once it shows and has the activation, from inside its loop: create it
// before the step that opens the window. It watches until it has run or
// goes out of scope.
class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget *modal)> action);
    ~ModalWatch();
    ModalWatch(const ModalWatch &) = delete;
    ModalWatch &operator=(const ModalWatch &) = delete;
    bool shown() const { return m_shown; }

private:
    void poll();
    std::function<void(QWidget *modal)> m_action;
    std::unique_ptr<QTimer> m_timer;
    QElapsedTimer m_waited; // since the modal window showed inactive
    bool m_shown = false;
};

} // namespace pla::test
