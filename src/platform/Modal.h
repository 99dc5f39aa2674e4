#pragma once

class QWidget;

namespace platform {

// Shows a window modally and waits, with a nested event loop, until it is
// hidden or closed (the other events of the program go on meanwhile).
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
