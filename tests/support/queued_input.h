// Input the way the window system delivers it: queued behind whatever the
// GUI thread is doing and dispatched by the event loop when it gets there,
// not sent at once as QTest does.
#pragma once

class QWidget;

namespace testing_support {

// Queues a left-button press and release at the centre of `widget`, which must
// be in a shown window.
void QueueClick(QWidget* widget);

} // namespace testing_support
