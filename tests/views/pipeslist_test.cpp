// The pipe palette: tiles enabled by the document's state, the drag payload of a pressed tile and
// the palette-drag flag around its drag, the lists' heights, and tiles, icons and spacing that follow
// the display scale. The palette is built here as the main window builds it (sections of tiles with
// the kinds' icons, records and scaled size hints); drags run through a recording runner, never
// through Qt's drag loop.

#include "pipelineviewrig.h" // ScopedScale, the fixture store

#include "views/pipedelegate.h"
#include "views/pipeslist.h"

#include "document/dragpayloads.h"

#include "pipecore/records_arpeggiator.h"
#include "pipecore/records_basic.h"
#include "pipecore/records_cc.h"
#include "pipecore/records_cctable.h"
#include "pipecore/records_chance.h"
#include "pipecore/records_clock.h"
#include "pipecore/records_delay.h"
#include "pipecore/records_dispatcher.h"
#include "pipecore/records_equalizer.h"
#include "pipecore/records_filter.h"
#include "pipecore/records_harmonizer.h"
#include "pipecore/records_lfo.h"
#include "pipecore/records_limiter.h"
#include "pipecore/records_microscale.h"
#include "pipecore/records_notelength.h"
#include "pipecore/records_remap.h"
#include "pipecore/records_scale.h"
#include "pipecore/records_tempo.h"
#include "pipecore/records_transform.h"
#include "pipes/pipetypenames.h"
#include "uicommon/dragstate.h"

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

// The unity build compiles this file together with others of its folder; its helpers stay in a
// namespace of its own so that they neither clash with nor overload theirs.
namespace file_pipeslist_test {

using namespace viewrig;

namespace {

// Builds one record by running an init function on a zeroed pipe_t. It accepts a plain init
// function or a lambda that binds the init's extra arguments.
template <typename Init>
pipe_t make(Init init)
{
    // Value-initialisation zeroes every byte the init leaves alone, so two records built the same
    // way compare equal over all 12 bytes that bytesOf and RecordRole take.
    pipe_t record{};
    init(&record);
    return record;
}

// One titled group of tiles, in the order the tests index them.
struct Section
{
    const char *title;
    std::vector<pipe_t> tiles;
};

// The window's palette, section by section.
std::vector<Section> paletteSections()
{
    // Positions matter, because tests address tiles by section and index, and the section sizes
    // are 6, 6, 5, 21 and 3. Section 0 alternates input_init and output_init, so its even indices
    // are inputs. Tile 4 of section 3 is the transpose_init record.
    return {
        {"Inputs and Outputs",
         {make([](pipe_t *p) { input_init(p, 0); }), make([](pipe_t *p) { output_init(p, 0); }),
          make([](pipe_t *p) { input_init(p, 4); }), make([](pipe_t *p) { output_init(p, 4); }),
          make([](pipe_t *p) { input_init(p, 8); }), make([](pipe_t *p) { output_init(p, 8); })}},
        {"Generators",
         {make(lfo_init), make([](pipe_t *p) { bpm_init(p, 0); }), make([](pipe_t *p) { cc_bank_init(p, 0); }),
          make([](pipe_t *p) { cc_init(p, 0); }), make([](pipe_t *p) { cc_nrpn_init(p, 0, 0); }),
          make([](pipe_t *p) { cc_nrpn_init(p, 1, 0); })}},
        {"Filters",
         {make([](pipe_t *p) { filter_type_init(p, 0); }), make([](pipe_t *p) { filter_channel_init(p, 0); }),
          make([](pipe_t *p) { filter_range_channels_init(p, 0); }), make(filter_range_cc_init),
          make(filter_range_notes_init)}},
        {"Modifiers",
         {make(note_length_init),
          make(note_repeater_init),
          make(arpeggiator_init),
          make(delay_init),
          make([](pipe_t *p) { transpose_init(p, 0); }),
          make([](pipe_t *p) { harmonizer_init(p, nullptr, 0); }),
          make(dispatcher_init),
          make([](pipe_t *p) { note_remap_init(p, 0, 127, 0, 127); }),
          make([](pipe_t *p) { channel_remap_init(p, 0, 15, 0, 15); }),
          make([](pipe_t *p) { cc_remap_init(p, 0, 127, 0, 127); }),
          make([](pipe_t *p) { scale_remap_init(p, 0, nullptr); }),
          make(note_to_degree_init),
          make([](pipe_t *p) { micro_scale_init(p, 0, 2, 65535); }),
          make([](pipe_t *p) { velocity_amp_init(p, 384); }),
          make(equalizer_init),
          make(sustain_init),
          make(limiter_init),
          make(rescale_init),
          make(transform_init),
          make(chance_init),
          make(randomizer_init)}},
        {"Tempo",
         {make([](pipe_t *p) { tempo_divider_init(p, 1); }), make([](pipe_t *p) { tempo_delay_init(p, 0); }),
          make(sync_shift_ms_init)}},
    };
}

// A tile as the window adds it.
void addTile(PipesList &list, const pipe_t &record)
{
    // Passing the list as parent appends the item and hands its ownership to the list.
    auto *tile = new QListWidgetItem(&list);
    tile->setIcon(pipeIcon(record, true, nullptr));
    // The record's first 12 bytes go into RecordRole; PipesList::tileRecord reads them back from
    // the model index.
    tile->setData(PipesList::RecordRole, QByteArray(reinterpret_cast<const char *>(record.bytes), 12));
    // At scale 1.0 the hint stays 64 x 80. At scale 1.5 it becomes 96 x 120, which the
    // display-scale test expects after onDpiChanged.
    tile->setSizeHint(scaleSize(QSize(64, 80), effectiveDpi(&list)));
    // The list's own size hint depends on its tiles, so the layout is told to ask for it again
    // after each addition.
    list.updateGeometry();
}

// Compares records over the same 12-byte span that RecordRole stores.
QByteArray bytesOf(const pipe_t &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.bytes), 12);
}

// What a drag run through the runner looked like.
struct DragRun
{
    QByteArray payload;
    QStringList formats;
    bool flagDuringDrag = false;
    QSize pixmapSize;
    QPoint hotSpot;
};

// The palette as the window builds it: a label and a list per section in one scrolled column.
struct PaletteRig
{
    // Each section gets a label and a PipesList in one column. Every list's model is checked by a
    // QAbstractItemModelTester that reports problems as warnings. Each delegate gets a runner that
    // records the QDrag in place of running Qt's drag loop.
    PaletteRig()
    {
        auto *layout = new QVBoxLayout(&contents);
        for (const Section &section : paletteSections()) {
            layout->addWidget(new QLabel(QString::fromLatin1(section.title)));
            auto *list = new PipesList(&contents);
            layout->addWidget(list);
            for (const pipe_t &record : section.tiles)
                addTile(*list, record);
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                list->model(), QAbstractItemModelTester::FailureReportingMode::Warning));
            // The runner is called during a press, so paletteDragActive read here shows the flag
            // as it stands while the drag runs. It copies everything it needs from the drag before
            // deleting it.
            list->pipeDelegate()->setDragRunner([this](QDrag *drag) {
                DragRun run;
                run.payload = drag->mimeData()->data(kPipesFormat);
                run.formats = drag->mimeData()->formats();
                run.flagDuringDrag = paletteDragActive();
                run.pixmapSize = drag->pixmap().size();
                run.hotSpot = drag->hotSpot();
                runs.push_back(run);
                delete drag;
                // The value handed back as the drop's result; tests set it to IgnoreAction or
                // CopyAction to act as a refusing or an accepting target.
                return answer;
            });
            lists.push_back(list);
        }
        // Showing the column and processing events lays the tiles out, so visualItemRect gives
        // real positions when press runs.
        contents.resize(300, 900);
        contents.show();
        QApplication::processEvents();
    }

    // As the window follows its document's version.
    void follow(const PipelineModel &document)
    {
        for (PipesList *list : lists) {
            // Both calls are made for every list, so each one's tiles follow whether the document
            // has pipelines and whether it may add a pipe.
            list->onPipelineChange(document.hasPipelines());
            list->setPipesEnabled(document.isEditAllowed(PipelineModel::EDIT_ADD_PIPE, true, {}));
        }
    }

    // A tile counts as enabled only while its item carries Qt::ItemIsEnabled.
    static bool enabled(const QListWidgetItem *tile) { return tile->flags() & Qt::ItemIsEnabled; }

    // Presses the tile as a user would (the list hands the press to the delegate).
    void press(int section, int tile, const QPoint &offset = QPoint(5, 7))
    {
        PipesList *list = lists[section];
        // The point pressed is the tile's top-left plus offset, so the offset becomes the drag's
        // hot spot. For example, an offset of (9, 11) yields a hot spot of (9, 11).
        const QRect rect = list->visualItemRect(list->item(tile));
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + offset);
        // The release follows the press at once, so no test leaves the left button down for the
        // next widget.
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + offset);
    }

    // Members are destroyed in reverse order, so the model testers go before the lists and their
    // models. The lists are owned by contents as its children; the vector only points at them.
    QWidget contents;
    std::vector<PipesList *> lists;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    std::vector<DragRun> runs;
    // Starts as a refused drop until a test sets it.
    Qt::DropAction answer = Qt::IgnoreAction;
};

// A document of the fixture's pipelines, or an empty one, and one with no free pipe slot.
struct Documents
{
    explicit Documents(bool withPipelines)
    {
        // The store is filled only when pipelines are wanted; otherwise the document starts with
        // none.
        StoreFixture store;
        if (withPipelines)
            fixtureStore(store);
        document = std::make_unique<PipelineModel>(nullptr, &stack, store.pipes, store.mappings, nullptr, nullptr,
                                                   &sync, nullptr);
    }
    // Clearing in the body deletes the stack's commands while the document still exists. Without
    // it, the stack, declared first and so destroyed last, would delete them after the document is
    // gone.
    ~Documents() { stack.clear(); }

    QUndoStack stack;
    RecordingSync sync;
    std::unique_ptr<PipelineModel> document;
};

class PipePalette : public ::testing::Test
{
protected:
    // The palette-drag flag is global, so each test starts with it off whatever an earlier test
    // left.
    void SetUp() override { setPaletteDragActive(false); }
};

} // namespace

TEST_F(PipePalette, TheWindowsSectionsHaveTheirTiles)
{
    PaletteRig rig;
    ASSERT_EQ(rig.lists.size(), 5u);
    // One count per section, in the order paletteSections lists them.
    const int counts[] = {6, 6, 5, 21, 3};
    for (size_t i = 0; i < rig.lists.size(); ++i)
        EXPECT_EQ(rig.lists[i]->count(), counts[i]);
}

TEST_F(PipePalette, InAnEmptyDocumentOnlyTheKindsThatStartAPipelineAreEnabled)
{
    PaletteRig rig;
    Documents empty(false);
    ASSERT_FALSE(empty.document->hasPipelines());
    rig.follow(*empty.document);
    int enabled = 0;
    for (size_t section = 0; section < rig.lists.size(); ++section) {
        for (int i = 0; i < rig.lists[section]->count(); ++i) {
            SCOPED_TRACE(testing::Message() << "section " << section << ", tile " << i);
            // In an empty document the enabled tiles are the inputs at the even positions of
            // section 0 and all six tiles of section 1. That gives 3 + 6 = 9 enabled tiles.
            const bool expected = (section == 0 && i % 2 == 0) || section == 1; // the Inputs, the generators
            EXPECT_EQ(PaletteRig::enabled(rig.lists[section]->item(i)), expected);
            enabled += expected ? 1 : 0;
        }
    }
    EXPECT_EQ(enabled, 3 + 6);

    // Once a pipeline exists, every tile is.
    Documents full(true);
    rig.follow(*full.document);
    for (PipesList *list : rig.lists) {
        EXPECT_TRUE(list->canAddModifiersAndOutputs());
        for (int i = 0; i < list->count(); ++i)
            EXPECT_TRUE(PaletteRig::enabled(list->item(i)));
    }
}

TEST_F(PipePalette, AFullPipeStoreDisablesEveryTileAndAPressStartsNoDrag)
{
    PaletteRig rig;
    Documents documents(true);
    // A capacity equal to the current count leaves no free slot, so adding a pipe is not allowed
    // and follow turns every tile off.
    documents.document->setPipeCapacity(documents.document->pipeCount());
    rig.follow(*documents.document);
    for (PipesList *list : rig.lists) {
        EXPECT_FALSE(list->pipesEnabled());
        for (int i = 0; i < list->count(); ++i)
            EXPECT_FALSE(PaletteRig::enabled(list->item(i)));
    }

    QSignalSpy touched(rig.lists[3], &PipesList::pipeTouched);
    rig.press(3, 4); // Transpose
    // A disabled tile still emits pipeTouched with its own record.
    ASSERT_EQ(touched.count(), 1); // the window still shows the kind's help
    EXPECT_EQ(touched.at(0).at(0).value<pipe_t>(), paletteSections()[3].tiles[4]);
    // No entry in runs shows the delegate never called the runner.
    EXPECT_TRUE(rig.runs.empty());
    EXPECT_FALSE(paletteDragActive());

    // Room again: the tiles come back as the document's state says.
    documents.document->setPipeCapacity(256);
    rig.follow(*documents.document);
    EXPECT_TRUE(PaletteRig::enabled(rig.lists[3]->item(4)));
}

TEST_F(PipePalette, ATilesDragCarriesANewPipeAndTheFlagOnlyWhileItRuns)
{
    ScopedScale scale(1.0);
    PaletteRig rig;
    Documents documents(true);
    rig.follow(*documents.document);
    QSignalSpy touched(rig.lists[1], &PipesList::pipeTouched);

    // The same press is run with a refusing and an accepting target. The tile, the payload and the
    // flag must not depend on the answer.
    for (const Qt::DropAction answer : {Qt::IgnoreAction, Qt::CopyAction}) {
        SCOPED_TRACE(answer == Qt::IgnoreAction ? "refused" : "accepted");
        rig.runs.clear();
        rig.answer = answer;
        rig.press(1, 2, QPoint(9, 11)); // CC Table
        ASSERT_EQ(rig.runs.size(), 1u);
        const DragRun &run = rig.runs.front();
        const pipe_t record = paletteSections()[1].tiles[2];

        // The drag offers exactly one format, the pipes format.
        EXPECT_EQ(run.formats, QStringList{kPipesFormat});
        dragpayload::Pipes payload;
        ASSERT_TRUE(dragpayload::decodePipes(run.payload, &payload));
        // A row and column of -1 mark a pipe that comes from no cell of the pipeline.
        EXPECT_EQ(payload.row, -1);
        EXPECT_EQ(payload.column, -1);
        ASSERT_EQ(payload.pipes.size(), 1u);
        EXPECT_EQ(bytesOf(payload.pipes.front()), bytesOf(record));

        // The document takes it for a new pipe: no source cell.
        QMimeData data;
        data.setData(kPipesFormat, run.payload);
        int row = 0;
        int column = 0;
        int kind = 0;
        pipe_t decoded{};
        // The document's own decoder is fed the recorded bytes, as a drop target would feed it. It
        // must read the same record and the same -1 cell.
        EXPECT_TRUE(documents.document->decodeDragData(&data, &row, &column, &kind, &decoded));
        EXPECT_EQ(kind, 1);
        EXPECT_EQ(row, -1);
        EXPECT_EQ(column, -1);
        EXPECT_EQ(decoded, record);

        // The flag was set while the runner ran and is off again once the press has returned.
        EXPECT_TRUE(run.flagDuringDrag);
        EXPECT_FALSE(paletteDragActive());
        // The tile stays where it was, whatever the target did with the pipe.
        EXPECT_EQ(rig.lists[1]->count(), 6);
        EXPECT_EQ(PipesList::tileRecord(rig.lists[1]->model()->index(2, 0)), record);
        // At scale 1.0 the picture is the tile's 64 x 80 size.
        EXPECT_EQ(run.pixmapSize, QSize(64, 80));
        EXPECT_EQ(run.hotSpot, QPoint(9, 11));
    }
    // One pipeTouched per press, two in all.
    EXPECT_EQ(touched.count(), 2);
}

TEST_F(PipePalette, AnEmptyListHasNoHeightAndAFullOneFitsItsTiles)
{
    ScopedScale scale(1.0);
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    auto *empty = new PipesList(&parent);
    auto *list = new PipesList(&parent);
    layout->addWidget(empty);
    layout->addWidget(list);
    const std::vector<Section> sections = paletteSections();
    for (const pipe_t &record : sections[4].tiles)
        addTile(*list, record);
    parent.resize(400, 400);
    parent.show();
    QApplication::processEvents();

    // With no tiles the list asks for no height, and its minimum is the same as its hint.
    EXPECT_EQ(empty->sizeHint().height(), 0);
    EXPECT_EQ(empty->minimumSizeHint(), empty->sizeHint());

    QRect last;
    // Uniting with the initially empty QRect gives the first tile's rect, so last ends as the
    // bounding box of every tile.
    for (int i = 0; i < list->count(); ++i)
        last |= list->visualItemRect(list->item(i));
    // The hint reaches one spacing past the last tile's bottom and right edges.
    EXPECT_EQ(list->sizeHint().height(), last.bottom() + list->spacing());
    EXPECT_EQ(list->sizeHint().width(), last.right() + list->spacing());
    EXPECT_EQ(list->minimumSizeHint(), list->sizeHint());

    // The wheel scrolls the enclosing area, not the list.
    QWheelEvent wheel(QPointF(5, 5), list->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // The event is accepted before it is sent, so finding it unaccepted afterwards proves the list
    // left it to its parent.
    wheel.accept();
    QApplication::sendEvent(list, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST_F(PipePalette, ADisplayScaleChangeResizesTilesIconsAndSpacingInEverySection)
{
    auto scale = std::make_unique<ScopedScale>(1.0);
    PaletteRig rig;
    for (PipesList *list : rig.lists) {
        // At scale 1.0 the spacing is 5.
        EXPECT_EQ(list->spacing(), 5);
        // The first tile loses its icon, so a non-null icon after the change proves icons are
        // rebuilt from each tile's record.
        list->item(0)->setIcon(QIcon()); // rebuilt from the record below
    }

    // Assigning a new ScopedScale straight away would build the new one before destroying the old
    // one. The old destructor would then put back the start-up factor over 1.5, so the old scale
    // is reset first.
    scale.reset(); // the old scale puts the start-up factor back when it goes
    scale = std::make_unique<ScopedScale>(1.5);
    for (PipesList *list : rig.lists)
        list->onDpiChanged(144);
    QApplication::processEvents();

    for (size_t section = 0; section < rig.lists.size(); ++section) {
        SCOPED_TRACE(testing::Message() << "section " << section);
        PipesList *list = rig.lists[section];
        // 5 × 1.5 = 7.5 comes out as 7.
        EXPECT_EQ(list->spacing(), 7);
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->item(i)->sizeHint(), QSize(96, 120));
            EXPECT_FALSE(list->item(i)->icon().isNull());
        }
        QStyleOptionViewItem option;
        option.widget = list;
        // The delegate's cell is 4 pixels larger than the tile's 96 x 120 in each direction.
        EXPECT_EQ(list->pipeDelegate()->sizeHint(option, list->model()->index(0, 0)), QSize(100, 124));
    }

    // A drag's picture is the icon at the new size.
    Documents documents(true);
    rig.follow(*documents.document);
    rig.press(2, 0);
    ASSERT_EQ(rig.runs.size(), 1u);
    EXPECT_EQ(rig.runs.front().pixmapSize, QSize(96, 120));
}

TEST_F(PipePalette, TilesAreDrawnAsButtonsGreyedWhenDisabled)
{
    ScopedScale scale(1.0);
    PaletteRig rig;
    PipesList *list = rig.lists[3];
    const QModelIndex tile = list->model()->index(4, 0);
    const auto paint = [&] {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        // 68 x 84 is the delegate's cell at scale 1.0: the 64 x 80 tile plus 4 pixels each way.
        option.rect = QRect(QPoint(0, 0), QSize(68, 84));
        QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from transparent lets the comparison with blank tell whether the delegate drew
        // anything.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        list->pipeDelegate()->paint(&painter, option, tile);
        return image;
    };

    Documents documents(true);
    rig.follow(*documents.document);
    const QImage enabled = paint();
    documents.document->setPipeCapacity(documents.document->pipeCount());
    rig.follow(*documents.document);
    // The same tile is painted once with room in the document and once with none, so only its
    // enabled state differs between the two images.
    const QImage disabled = paint();

    QImage blank(enabled.size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    EXPECT_NE(enabled, blank);
    EXPECT_NE(disabled, blank);
    EXPECT_NE(enabled, disabled);
}

} // namespace file_pipeslist_test
