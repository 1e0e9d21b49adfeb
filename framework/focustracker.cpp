#include <framework/focustracker.h>

#include <framework/eventdispatcher.h>

#include <QApplication>
#include <QList>
#include <QWidget>
#include <exception>

namespace pla::fw {

namespace {

// Trackers by their dialog, most recently created last.
QList<FocusTracker *> &trackers() {
    static QList<FocusTracker *> list;
    return list;
}

bool isInside(const QWidget *widget, const QWidget *window) {
    return widget && window && widget->window() == window;
}

// widget and its ancestors up to, not including, the dialog: innermost first.
QList<QWidget *> chainUpTo(QWidget *widget, const QWidget *dialog) {
    QList<QWidget *> chain;
    for (QWidget *w = widget; w && w != dialog; w = w->parentWidget())
        chain.append(w);
    return chain;
}

} // namespace

struct FocusTracker::Impl {
    QPointer<QWidget> dialog;
    QHash<QWidget *, std::function<void()>> exitHandlers;
    QHash<QWidget *, std::function<void()>> enterHandlers;
    QPointer<QWidget> active;
    bool handling = false;  // a move's handlers are running: focus changes are only noted
    bool restoring = false; // a restore, not a move

    QWidget *focusInDialog() const {
        QWidget *focus = QApplication::focusWidget();
        if (isInside(focus, dialog))
            return focus;
        // Inactive window: the widget that gets the focus when it is active again.
        QWidget *child = dialog ? dialog->focusWidget() : nullptr;
        return isInside(child, dialog) ? child : nullptr;
    }

    void onFocusChanged(QWidget *old, QWidget *now);
    void handleMove(QWidget *from, QWidget *to);
};

FocusTracker::FocusTracker(QWidget *dialog)
    : QObject(dialog)
    , d(new Impl) {
    d->dialog = dialog;
    trackers().append(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *old, QWidget *now) { d->onFocusChanged(old, now); });
    if (QWidget *focus = d->focusInDialog())
        d->active = focus;
}

FocusTracker::~FocusTracker() {
    trackers().removeAll(this);
    delete d;
}

void FocusTracker::setExitHandler(QWidget *widget, std::function<void()> handler) {
    d->exitHandlers.insert(widget, std::move(handler));
    connect(widget, &QObject::destroyed, this,
            [this](QObject *gone) { d->exitHandlers.remove(static_cast<QWidget *>(gone)); });
}

void FocusTracker::setEnterHandler(QWidget *widget, std::function<void()> handler) {
    d->enterHandlers.insert(widget, std::move(handler));
    connect(widget, &QObject::destroyed, this,
            [this](QObject *gone) { d->enterHandlers.remove(static_cast<QWidget *>(gone)); });
}

QWidget *FocusTracker::activeControl() const {
    return d->active;
}

QWidget *FocusTracker::dialog() const {
    return d->dialog;
}

void FocusTracker::restoreFocus() {
    restoreFocusTo(d->active);
}

void FocusTracker::restoreFocusTo(QWidget *control) {
    if (!d->dialog || !d->dialog->isVisible())
        return;
    const bool wasRestoring = d->restoring;
    d->restoring = true;
    d->dialog->activateWindow();
    if (isInside(control, d->dialog) && control->isEnabled() && control->isVisible()) {
        control->setFocus(Qt::OtherFocusReason);
        d->active = control;
    }
    d->restoring = wasRestoring;
}

FocusTracker *FocusTracker::forWidget(const QWidget *widget) {
    if (!widget)
        return nullptr;
    const QWidget *window = widget->window();
    const QList<FocusTracker *> &list = trackers();
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if ((*it)->d->dialog == window)
            return *it;
    }
    return nullptr;
}

void FocusTracker::Impl::onFocusChanged(QWidget *old, QWidget *now) {
    Q_UNUSED(old);
    if (handling || !dialog)
        return;
    // Focus gone to nothing (a modal box closed) or to another window: no
    // move; the active control is kept for the way back.
    if (!isInside(now, dialog))
        return;
    if (restoring || !active || active == now) {
        active = now;
        return;
    }
    // From a control of the dialog, or back from another window onto a
    // control other than the one left: the user left the active control, so
    // its exit checks run.
    handleMove(active, now);
}

void FocusTracker::Impl::handleMove(QWidget *from, QWidget *to) {
    handling = true;
    const QPointer<QWidget> left = from;
    const QPointer<QWidget> reached = to;

    const QList<QWidget *> toChain = chainUpTo(to, dialog);
    QList<QPointer<QWidget>> exits;
    for (QWidget *w : chainUpTo(from, dialog)) {
        if (!toChain.contains(w) && exitHandlers.contains(w))
            exits.append(w);
    }
    QList<QPointer<QWidget>> enters;
    const QList<QWidget *> fromChain = chainUpTo(from, dialog);
    for (auto it = toChain.crbegin(); it != toChain.crend(); ++it) {
        if (!fromChain.contains(*it) && enterHandlers.contains(*it))
            enters.append(*it);
    }

    // A nested dispatcher call lets the exception go to our caller; it is
    // passed on after the focus is settled.
    std::exception_ptr pending;
    auto run = [&pending](const std::function<void()> &handler) {
        try {
            return runHandler(handler);
        } catch (...) {
            pending = std::current_exception();
            return false;
        }
    };

    bool passed = true;
    for (const QPointer<QWidget> &w : exits) {
        if (!w || !exitHandlers.contains(w))
            continue;
        const std::function<void()> handler = exitHandlers.value(w);
        if (!run(handler)) {
            passed = false;
            break;
        }
    }

    if (passed) {
        for (const QPointer<QWidget> &w : enters) {
            if (!w || !enterHandlers.contains(w))
                continue;
            const std::function<void()> handler = enterHandlers.value(w);
            if (!run(handler))
                break;
        }
    } else if (dialog) {
        // Refused: the focus stays where the handler put it; if it put it
        // nowhere, back to the control being left.
        QWidget *focus = focusInDialog();
        if ((!focus || focus == reached) && left && left->isEnabled() && left->isVisible())
            left->setFocus(Qt::OtherFocusReason);
    }

    if (dialog) {
        if (QWidget *focus = focusInDialog())
            active = focus;
        else
            active = passed ? reached : left;
    }
    handling = false;
    if (pending)
        std::rethrow_exception(pending);
}

ModalGuard::ModalGuard() {
    QWidget *window = QApplication::activeWindow();
    QWidget *focus = QApplication::focusWidget();
    if (!window && focus)
        window = focus->window();
    if (!window) {
        // After an earlier box closed Qt may leave nothing active: take the
        // newest visible tracked dialog.
        const QList<FocusTracker *> &list = trackers();
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if ((*it)->dialog() && (*it)->dialog()->isVisible()) {
                window = (*it)->dialog();
                break;
            }
        }
    }
    m_window = window;
    if (!window)
        return;
    if (!isInside(focus, window))
        focus = window->focusWidget();
    if (!isInside(focus, window)) {
        if (FocusTracker *tracker = FocusTracker::forWidget(window))
            focus = tracker->activeControl();
    }
    m_focus = focus;
}

ModalGuard::~ModalGuard() {
    if (!m_window || !m_window->isVisible())
        return;
    if (FocusTracker *tracker = FocusTracker::forWidget(m_window)) {
        tracker->restoreFocusTo(m_focus);
        return;
    }
    m_window->activateWindow();
    if (m_focus && m_focus->isEnabled() && m_focus->isVisible())
        m_focus->setFocus(Qt::OtherFocusReason);
}

} // namespace pla::fw
