/*
 * An event filter watches a widget's resizes and, when one leaves a top-level widget too small in
 * either direction, queues a corrective resize on the event loop. A dynamic property on the widget
 * marks a correction already queued. The filter and the correction both take the least size from
 * the same function, so they agree on the target.
 */
#include "shell/window_minimum.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class window_minimum_keeper_t : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
                correct_later(widget);
        return QObject::eventFilter(watched, event);
    }

  private:
    // On the next turn of the event loop: the layout has seen the new size by then, and one
    // request serves any number of resizes.
    void correct_later(QWidget* widget) {
        if (widget->isMaximized() || widget->isFullScreen() || widget->isMinimized())
            return;
        const QSize least = window_least_size(*widget);
        if (widget->width() >= least.width() && widget->height() >= least.height())
            return;
        if (widget->property(pending_property).toBool())
            return;
        widget->setProperty(pending_property, true);
        QTimer::singleShot(0, widget, [w = QPointer<QWidget>(widget)] {
            if (!w)
                return;
            // Cleared before the resize, so that a resize which still ends too small can queue
            // another correction.
            w->setProperty(pending_property, false);
            // Each side grows separately: 300 x 900 with a least size of 640 x 480 becomes 640 x
            // 900.
            w->resize(w->size().expandedTo(window_least_size(*w)));
        });
    }

    static constexpr const char* pending_property = "pelorinMinimumSizePending";
};

} // namespace

QSize window_least_size(const QWidget& window) {
    return window.minimumSize().expandedTo(window.minimumSizeHint());
}

void keep_minimum_size(QWidget* widget) {
    if (widget)
        widget->installEventFilter(new window_minimum_keeper_t(widget));
}
