#pragma once
// The base of every configuration page: a dialog with the Ok / Cancel / Apply row, the four
// signals through which the main window learns what the user decided, and the set of every page
// that exists. A page never applies anything itself; it only says Ok, Apply or Cancel, and the
// window's configuration controller answers.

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
