#pragma once
// Records what is published on the notification hub under one event, system and window, so
// that a test can check what a widget asked of the display windows. The hub keeps its
// callbacks until it is cleared; the recorder's list outlives the recorder for that reason.

#include "model/notifier.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class hub_recorder {
  public:
    hub_recorder(notification_t id, uint64_t window_id, uint32_t system_id = 0)
        : m_values(std::make_shared<std::vector<QVariant>>()) {
        notifier::instance().subscribe(
            id, [values = m_values](QVariant v) { values->push_back(std::move(v)); }, system_id, window_id);
    }

    const std::vector<QVariant>& values() const { return *m_values; }
    size_t size() const { return m_values->size(); }
    template <class T> T at(size_t i) const { return m_values->at(i).value<T>(); }
    void clear() { m_values->clear(); }

  private:
    std::shared_ptr<std::vector<QVariant>> m_values;
};

// A test that starts and ends with an empty hub: the hub is process-wide, and a widget of an
// earlier test would otherwise still be subscribed.
class clean_hub_test : public ::testing::Test {
  protected:
    void SetUp() override { notifier::instance().clear(); }
    void TearDown() override { notifier::instance().clear(); }
};
