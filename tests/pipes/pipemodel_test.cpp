/*
 * Tests the pipe parameter model in two setups. One is a headless model that owns editor pipes and
 * shows no rows. The other is a windowed model bound to a pipe in a fake document. In the windowed
 * model each parameter is a top-level row, and the mappings that target it are child rows sorted
 * by key. The tests check headers, data roles, the request signals emitted through the actions
 * interface, and clearing the model with pipe id 0.
 */
#include "support/modelchecker.h"
#include "support/pipefixtures.h"

#include "pipecore/records_basic.h"
#include "pipes/headlesspipemodel.h"
#include "pipes/mappinghelpers.h"
#include "pipes/paramdelegate.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipemodel.h"
#include "pipes/valuetypes.h"
#include "uicommon/displayflags.h"

#include <QSignalSpy>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using pipefixtures::FakePipeDocument;

TEST(PipeModel, AHeadlessModelOwnsEditorPipesAndShowsNothing)
{
    registerValueTypes();
    FakePipeDocument document;
    HeadlessPipeModel headless(0, &document, nullptr, nullptr);
    PipeModel &model = headless.model();
    ModelChecker checker(&model);
    EXPECT_FALSE(model.isShownInWindow());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));

    pipe_t cc;
    cc_init(&cc, 0);
    EXPECT_EQ(model.catalogParameterName(cc), QStringLiteral("Custom"));
    const auto editor = headless.editorPipe(cc);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->params().empty());

    // QSignalSpy can only store and hand back a uint16_t argument once the type is registered
    // under that name.
    qRegisterMetaType<uint16_t>("uint16_t");
    QSignalSpy ports(&model, &PipeModel::editPortNameRequested);
    QSignalSpy previews(&model, &PipeModel::previewResetRequested);
    // These calls go through the IPipeModelActions interface, and each must emit its matching
    // request signal exactly once.
    IPipeModelActions &actions = model;
    actions.editPortName(17);
    actions.resetPreview();
    ASSERT_EQ(ports.count(), 1);
    EXPECT_EQ(ports.at(0).at(0).value<uint16_t>(), 17);
    EXPECT_EQ(previews.count(), 1);
}

TEST(PipeModel, ShowsOneRowPerParameterWithItsMappingsInKeyOrder)
{
    registerValueTypes();
    FakePipeDocument document;
    pipe_t transpose;
    transpose_init(&transpose, 5);
    const pipe_id_t id = document.add(transpose);
    ASSERT_NE(id, 0);
    // The sixth packMapping argument is the target paramIndex, so this mapping under key 64 drives
    // parameter 1.
    ASSERT_NE(document.addMapping(id, 64, packMapping(0, 0, id, 0, 127, 1, 0, 0, false, 0)), 0);
    // A range byte from outside may exceed 127; it reads as 127.
    mapping_t learnt = packMapping(4, 1, id, 5, 0, 1, 3, 1, false, 0);
    mapping_set_range(&learnt, 5, 200);
    ASSERT_NE(document.addMapping(id, 7, learnt), 0);

    QTreeView view;
    ParamDelegate delegate(&view);
    PipeModel model(nullptr, nullptr, nullptr, &delegate, nullptr);
    ModelChecker checker(&model);
    EXPECT_TRUE(model.isShownInWindow());
    // The model has no rows until setPipe reads the record and its mappings from the document.
    model.setPipe(id, &document, nullptr, 64);

    ASSERT_NE(model.editorPipe(), nullptr);
    EXPECT_EQ(model.rowCount(), int(model.editorPipe()->params().size()));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Bypass"));
    EXPECT_EQ(model.index(0, 1).data(PipeModel::ParamIndexRole).toInt(), 0);
    EXPECT_EQ(model.data(model.index(0, 0), PipeModel::PipeRole).value<pipe_t>(), document.pipeAt(id));

    const QModelIndex row = model.indexForParam(1);
    ASSERT_TRUE(row.isValid());
    // Both mappings target parameter 1, and key 7 comes first even though it was added second,
    // because children follow key order (7 before 64).
    ASSERT_EQ(model.rowCount(row), 2);
    const QModelIndex first = model.index(0, 0, row);
    const QModelIndex second = model.index(1, 1, row);
    EXPECT_EQ(model.parent(first), row);
    EXPECT_EQ(model.data(first, PipeModel::MappingRecordRole).value<MidiMappings::param_info_t>().key, 7);
    EXPECT_EQ(first.data().toString(), QStringLiteral("USB A Ch2 Slice"));
    EXPECT_EQ(model.index(0, 1, row).data().toString(), QString::fromUtf8("Note On G-1 [5 \u2194 127]"));
    EXPECT_EQ(second.data().toString(), QString::fromUtf8("CC 64 [0 \u2194 127]"));
    // Transpose has no parameter 40, so the lookup gives an invalid index rather than a row.
    EXPECT_FALSE(model.indexForParam(40).isValid());

    // With id 0 and no document, the model drops all rows and reports pipe id 0.
    model.setPipe(0, nullptr, nullptr, 0);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.pipeId(), 0);
}

} // namespace
