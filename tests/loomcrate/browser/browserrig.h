#pragma once

// What the patch browser's tests share: the fake service (plain http; TLS where a test asks), the
// periods and time-outs shortened for a test's life, the bound of every wait (kWaitMs, generous
// for a loaded machine; waits end as soon as their condition holds), a model over the fake with its
// item-model checker, and a list showing it through the card delegate as the panel sets it up.

#include "loomcrate/browser/browsertimings.h"
#include "loomcrate/browser/loomcrateitemdelegate.h"
#include "loomcrate/browser/loomcratemodel.h"
#include "loomcrate/client/httptransport.h"

#include "loomcrate/fakeloomcrate.h"
#include "support/modelchecker.h"

#include <QApplication>
#include <QDateTime>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace browser_test {

// The bound of every wait for the model, the fake or the widgets.
constexpr int kWaitMs = 30000;

// Calls `condition` while processing events until it holds; false after kWaitMs.
inline bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, kWaitMs);
}

// The spinner every 5 ms, the HTTP time-outs short; put back afterwards.
class ShortTimings
{
public:
    ShortTimings()
    {
        LoomcrateBrowserTimings timings = m_timings;
        timings.spinnerPeriod = std::chrono::milliseconds(5);
        setLoomcrateBrowserTimings(timings);
        loomcrate::HttpTimeouts timeouts;
        timeouts.connect = std::chrono::milliseconds(5000);
        timeouts.read = std::chrono::milliseconds(kWaitMs);
        loomcrate::setHttpTimeouts(timeouts);
    }
    ~ShortTimings()
    {
        setLoomcrateBrowserTimings(m_timings);
        loomcrate::setHttpTimeouts(m_timeouts);
    }
    ShortTimings(const ShortTimings &) = delete;
    ShortTimings &operator=(const ShortTimings &) = delete;

private:
    LoomcrateBrowserTimings m_timings = loomcrateBrowserTimings();
    loomcrate::HttpTimeouts m_timeouts = loomcrate::httpTimeouts();
};

// "Now" for the cards' ages, and none afterwards.
class FixedNow
{
public:
    explicit FixedNow(const QDateTime &now) { qApp->setProperty("editorUiFixtureNow", now); }
    ~FixedNow() { qApp->setProperty("editorUiFixtureNow", QVariant()); }
};

inline zttest::FakeLoomcrateFault fault(const std::string &pathPrefix, int status = 200)
{
    zttest::FakeLoomcrateFault made;
    made.pathPrefix = pathPrefix;
    made.status = status;
    return made;
}

// A fault that holds the answers of the route until releaseHeld().
inline zttest::FakeLoomcrateFault held(const std::string &pathPrefix, int page = 0)
{
    zttest::FakeLoomcrateFault made = fault(pathPrefix);
    made.hold = true;
    made.page = page;
    return made;
}

// The request targets the fake saw whose path begins with the prefix, in order.
inline std::vector<std::string> targets(const zttest::FakeLoomcrate &fake, const std::string &pathPrefix)
{
    std::vector<std::string> list;
    for (const zttest::FakeRequest &request : fake.requests()) {
        if (request.path.rfind(pathPrefix, 0) == 0)
            list.push_back(request.target);
    }
    return list;
}

inline int pageRequests(const zttest::FakeLoomcrate &fake)
{
    int count = 0;
    for (const zttest::FakeRequest &request : fake.requests())
        count += request.path == "/api/alpha/patches/" ? 1 : 0;
    return count;
}

// The fake and a model over it (checked by QAbstractItemModelTester for its whole life). The
// fake's held answers are let go before the model goes, which waits for its running task.
struct ModelRig
{
    ShortTimings timings;
    zttest::FakeLoomcrate fake;
    std::unique_ptr<LoomcrateModel> model;
    std::unique_ptr<ModelChecker> checker;

    ModelRig()
    {
        EXPECT_TRUE(fake.isRunning());
        model = std::make_unique<LoomcrateModel>(QString::fromStdString(fake.baseUrl()));
        checker = std::make_unique<ModelChecker>(model.get());
    }
    ~ModelRig()
    {
        fake.releaseHeld();
        checker.reset();
        model.reset();
    }

    bool waitForState(LoomcrateModel::State state)
    {
        return waitUntil([&] { return model->state() == state; });
    }
    // Initialised, with the first page listed.
    bool load()
    {
        model->initialize(nullptr);
        return waitForState(LoomcrateModel::STATE_IDLING);
    }
    QModelIndex row(int r) const { return model->index(r, 0); }
};

// The list as the panel sets it up: the card delegate over the model, 600 x 500 pixels, shown.
struct ListRig : ModelRig
{
    QListView list;
    LoomcrateItemDelegate *delegate = nullptr;

    explicit ListRig(int width = 600, int height = 500)
    {
        list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        delegate = new LoomcrateItemDelegate(&list);
        list.setModel(model.get());
        list.setItemDelegate(delegate);
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged, delegate,
                         &LoomcrateItemDelegate::invalidateData);
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, delegate,
                         &LoomcrateItemDelegate::invalidateLayout);
        list.resize(width, height);
        list.show();
    }
    ~ListRig()
    {
        fake.releaseHeld();
        list.setModel(nullptr);
    }

    // The option the delegate is given for the row, at the list's width.
    QStyleOptionViewItem option(int r) const
    {
        QStyleOptionViewItem made;
        made.initFrom(list.viewport());
        made.rect = list.visualRect(model->index(r, 0));
        made.widget = &list;
        return made;
    }
};

} // namespace browser_test
