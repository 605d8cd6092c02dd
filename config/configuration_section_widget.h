#pragma once
// The base of every configuration page: a dialog with the Ok / Cancel / Apply row, the four
// signals through which the main window learns what the user decided, and the set of every page
// that exists, through which the main window hides and connects them all. A page never applies
// anything itself; it only says Ok, Apply or Cancel.

#include <QDialog>

#include <set>

class QCloseEvent;
class QPushButton;
class QVBoxLayout;

class ConfigurationSectionWidget : public QDialog {
    Q_OBJECT

  public:
    explicit ConfigurationSectionWidget(QWidget* parent = nullptr);
    ~ConfigurationSectionWidget() override;

    // Every page that exists, in pointer order. GUI thread only.
    static const std::set<ConfigurationSectionWidget*>& instances();

    // Connects configOk, configApply and configCancel of every live page to the receiver's
    // slots, queued, after dropping the same connections first: a page that was connected before
    // a rebuild of the pages ends up connected once, not twice.
    template <typename Receiver>
    static void connect_all(Receiver* receiver, void (Receiver::*ok_slot)(), void (Receiver::*apply_slot)(),
                            void (Receiver::*cancel_slot)()) {
        for (ConfigurationSectionWidget* page : live_pages()) {
            disconnect(page, &ConfigurationSectionWidget::configOk, receiver, ok_slot);
            disconnect(page, &ConfigurationSectionWidget::configApply, receiver, apply_slot);
            disconnect(page, &ConfigurationSectionWidget::configCancel, receiver, cancel_slot);
        }
        for (ConfigurationSectionWidget* page : live_pages()) {
            connect(page, &ConfigurationSectionWidget::configOk, receiver, ok_slot, Qt::QueuedConnection);
            connect(page, &ConfigurationSectionWidget::configApply, receiver, apply_slot, Qt::QueuedConnection);
            connect(page, &ConfigurationSectionWidget::configCancel, receiver, cancel_slot, Qt::QueuedConnection);
        }
    }

  signals:
    void configChanged();
    void configOk();
    void configApply();
    void configCancel();

  public slots:
    virtual void onOkConfig();
    virtual void onApplyConfig();
    virtual void onCancelConfig();
    virtual void onConfigChanged();

  protected:
    // A close from the window system (the title-bar button) is a Cancel; a close() from code is
    // not, so that Ok and Cancel, which close the page themselves, are not reported twice.
    void closeEvent(QCloseEvent* event) override;
    // Escape is a Cancel too: hidden without it, the page would keep the edits and the next
    // Apply of any page would apply them.
    void reject() override;

    // The button row, for the page's form to append as the last item of its top-level layout
    // (the host and board information pages leave it out and show no buttons).
    QVBoxLayout* buttonsLayout;

  private:
    static std::set<ConfigurationSectionWidget*>& live_pages();
};
