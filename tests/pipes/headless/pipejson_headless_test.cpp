// The pipe JSON codec in a process without a GUI application, as the console programs and the
// preset readers run it: every kind exports its default record, imports that export and exports the
// same parameters again.

#include "tests/support/pipefixtures.h"

#include "pipes/pipejson.h"
#include "pipes/valuetypes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(PipeJsonWithoutAGuiApplication, EveryKindRoundTrips)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    registerValueTypes();
    for (const pipefixtures::DefaultPipe &kind : pipefixtures::defaultPipes()) {
        SCOPED_TRACE(kind.name);
        pipefixtures::FakePipeDocument document;
        QJsonObject parameters;
        QJsonArray mappings;
        QString error;
        ASSERT_TRUE(exportPipeJson(0, &document, nullptr, nullptr, kind.record, &parameters, &mappings, nullptr, &error))
            << error.toStdString();
        pipe_t again;
        ASSERT_TRUE(importPipeJson(0, &document, nullptr, nullptr, kind.record, parameters, &again, nullptr, &error,
                                   kind.record.isSource()))
            << error.toStdString();
        QJsonObject parametersAgain;
        ASSERT_TRUE(exportPipeJson(0, &document, nullptr, nullptr, again, &parametersAgain, &mappings, nullptr, &error));
        EXPECT_EQ(parametersAgain, parameters);
    }
}
