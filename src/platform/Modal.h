#pragma once

class QWidget;

namespace platform {

// Shows a window modally and waits, with a nested event loop, until it is
// closed or hidden by the program (the other events of the program go on
// meanwhile). Minimising it or a desktop switch does not end the wait.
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
