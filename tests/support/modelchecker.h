#pragma once

// QAbstractItemModelTester attached to a model for the checker's lifetime, in warning mode, with
// every complaint it makes (category "qt.modeltest") and any other Qt warning collected and
// reported as a GoogleTest failure when the checker goes: a broken model fails the test that
// showed it instead of aborting the whole program. A message that contains one of the tolerated
// fragments (a departure from Qt's conventions the model makes on purpose) is not reported.
// GUI thread.

#include <QAbstractItemModelTester>
#include <QStringList>

class ModelChecker
{
public:
    explicit ModelChecker(QAbstractItemModel *model, const QStringList &tolerated = {});
    ~ModelChecker();

    ModelChecker(const ModelChecker &) = delete;
    ModelChecker &operator=(const ModelChecker &) = delete;

    // What was reported so far.
    QStringList messages() const;

private:
    struct Log
    {
        Log();
        ~Log();
        QtMessageHandler previous = nullptr;
    };

    Log m_log; // installed before the tester's first checks
    QStringList m_tolerated;
    QAbstractItemModelTester m_tester;
};
