#pragma once

class QWidget;

namespace platform {

// Shows a window modally and waits, with a nested event loop, until it is
// closed or hidden by the program (the other events of the program go on
// meanwhile). Minimising it or a desktop switch does not end the wait. While
// a notice is up the window waits its turn, unshown: it is shown once the
// notice is answered, and not at all when it was closed or deleted meanwhile.
// A window shown so counts as waiting for the user until it is closed.
class ModalRunner
{
public:
    virtual ~ModalRunner() = default;
    virtual void ShowModal(QWidget* window) = 0;
};

ModalRunner& modal();
// Installs another implementation (not owned); nullptr restores the real one.
void setModal(ModalRunner* runner);

} // namespace platform
