#pragma once

#include <QWidget>

// The main window (its controls and behaviour come with the main-window work).
class WindowCtrl : public QWidget
{
    Q_OBJECT
public:
    static WindowCtrl* instance();
    static bool exists();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    WindowCtrl();
};
