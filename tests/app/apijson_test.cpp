// The loopback handlers' JSON helpers: non-negative integers from request bodies, numbered names,
// pipe addresses and the pipe descriptions with their port options, over the window's document.

#include "windowrig.h"

#include "app/apijson.h"

#include "document/pipelinemodel.h"
#include "pipecore/records_basic.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app_test {
namespace {

// Accepted inputs are whole non-negative numbers up to INT_MAX and plain decimal digit strings.
// Fractions, negatives, 2147483648 (INT_MAX + 1), infinity, hex or non-digit strings, null,
// booleans, arrays and undefined are all rejected.
TEST(ApiJson, ReadNonNegativeInt)
{
    struct Case
    {
        const char *name;
        QJsonValue value;
        bool ok;
        int out;
    };
    const Case cases[] = {
        {"a whole number", QJsonValue(5), true, 5},
        {"zero", QJsonValue(0.0), true, 0},
        {"a decimal string", QJsonValue(QStringLiteral("5")), true, 5},
        {"the largest int", QJsonValue(double(std::numeric_limits<int>::max())), true, std::numeric_limits<int>::max()},
        {"a fraction", QJsonValue(5.5), false, -7},
        {"a negative number", QJsonValue(-1), false, -7},
        {"a negative string", QJsonValue(QStringLiteral("-1")), false, -7},
        {"beyond int", QJsonValue(2147483648.0), false, -7},
        {"not finite", QJsonValue(std::numeric_limits<double>::infinity()), false, -7},
        {"a non-number string", QJsonValue(QStringLiteral("five")), false, -7},
        {"a fraction string", QJsonValue(QStringLiteral("5.5")), false, -7},
        {"a hexadecimal string", QJsonValue(QStringLiteral("0x5")), false, -7},
        {"null", QJsonValue(QJsonValue::Null), false, -7},
        {"a boolean", QJsonValue(true), false, -7},
        {"an array", QJsonValue(QJsonArray{1}), false, -7},
        {"undefined", QJsonValue(QJsonValue::Undefined), false, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the sentinel -7 shows that every rejected value leaves the output
        // untouched.
        int out = -7;
        EXPECT_EQ(readNonNegativeInt(c.value, &out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

TEST(ApiJson, FieldReaderNamesTheMemberThatFailed)
{
    // The four members cover four outcomes: "5" is a digit string and is accepted; 5.5 is a
    // fraction and is rejected; 70000 is over 16 bits yet accepted by the 16-bit reader; -1 is
    // rejected.
    const QJsonObject body = QJsonDocument::fromJson(
                                 R"({"incomingMask":"5","outgoingMask":5.5,"incomingChannelMask":70000,)"
                                 R"("outgoingChannelMask":-1})")
                                 .object();
    {
        JsonFieldReader reader(body);
        int incoming = 0;
        EXPECT_TRUE(reader.optionalNonNegativeInt(QStringLiteral("incomingMask"), &incoming));
        EXPECT_EQ(incoming, 5);
        int absent = 42;
        // A missing member still succeeds and leaves the caller's default of 42 in place, so
        // optional fields keep their defaults.
        EXPECT_TRUE(reader.optionalNonNegativeInt(QStringLiteral("missing"), &absent));
        EXPECT_EQ(absent, 42);
        uint16_t channels = 0;
        EXPECT_TRUE(reader.optionalNonNegative16(QStringLiteral("incomingChannelMask"), &channels));
        // The value is truncated rather than refused: 70000 is 0x11170, and its low 16 bits 0x1170
        // give 4464.
        EXPECT_EQ(channels, uint16_t(70000 & 0xFFFF)) << "the low 16 bits";
        EXPECT_TRUE(reader.error().isEmpty());

        int outgoing = 3;
        // The failure leaves outgoing at 3 and sets an error message that names the member.
        EXPECT_FALSE(reader.optionalNonNegativeInt(QStringLiteral("outgoingMask"), &outgoing));
        EXPECT_EQ(outgoing, 3);
        EXPECT_EQ(reader.error(), QStringLiteral("outgoingMask must be a non-negative integer."));
    }
    {
        // This block starts a new reader, so the error from the block above does not carry over
        // into it.
        JsonFieldReader reader(body);
        uint16_t channels = 9;
        // The 16-bit reader gives the same error text as the int reader and also keeps the old
        // value, here 9.
        EXPECT_FALSE(reader.optionalNonNegative16(QStringLiteral("outgoingChannelMask"), &channels));
        EXPECT_EQ(channels, 9);
        EXPECT_EQ(reader.error(), QStringLiteral("outgoingChannelMask must be a non-negative integer."));
    }
    {
        // A member whose name holds NUL characters does not hide the others.
        const QByteArray text = QByteArray::fromRawData("{\"a\0\0b\":-1,\"incomingMask\":\"9\"}", 30);
        JsonFieldReader reader(QJsonDocument::fromJson(text).object());
        int mask = 0;
        EXPECT_TRUE(reader.optionalNonNegativeInt(QStringLiteral("incomingMask"), &mask));
        EXPECT_EQ(mask, 9);
    }
    {
        JsonFieldReader reader(QJsonDocument::fromJson(R"({"incomingMask":-1})").object());
        int mask = 0;
        EXPECT_FALSE(reader.optionalNonNegativeInt(QStringLiteral("incomingMask"), &mask));
        EXPECT_EQ(reader.error(), QStringLiteral("incomingMask must be a non-negative integer."));
    }
}

// Names take letters from 'A' by default or from the given start letter, one per count, so a count
// of 0 gives an empty array. pipeAddressJson wraps one [row, column] pair inside an outer array.
TEST(ApiJson, NumberedNamesAndAddresses)
{
    EXPECT_EQ(numberedNames(QStringLiteral("MIDI"), 3), (QJsonArray{"MIDI A", "MIDI B", "MIDI C"}));
    EXPECT_EQ(numberedNames(QStringLiteral("Virtual"), 2, QLatin1Char('C')), (QJsonArray{"Virtual C", "Virtual D"}));
    EXPECT_TRUE(numberedNames(QStringLiteral("USB"), 0).isEmpty());
    EXPECT_EQ(QJsonDocument(pipeAddressJson(2, 5)).toJson(QJsonDocument::Compact), QByteArray("[[2,5]]"));
}

TEST(ApiJson, PortOption)
{
    // The compact output lists the keys in sorted order, as QJsonObject stores them. The third
    // argument shows up as "allowed" and the fourth as "selected". Id 7 reads physical and id 8
    // virtual, the same split the port list below shows.
    const QJsonObject physical = portOptionJson(7, QStringLiteral("USB D"), true, false);
    EXPECT_EQ(QJsonDocument(physical).toJson(QJsonDocument::Compact),
              QByteArray(R"({"allowed":true,"id":7,"kind":"physical","name":"USB D","selected":false})"));
    const QJsonObject virtualPort = portOptionJson(8, QStringLiteral("Virtual A"), false, true);
    EXPECT_EQ(virtualPort.value("kind").toString(), QStringLiteral("virtual"));
    EXPECT_TRUE(virtualPort.value("selected").toBool());
    EXPECT_FALSE(virtualPort.value("allowed").toBool());
}

// Row 0: a comment; row 1: Input on MIDI A, Transpose, Output on MIDI B; row 2: an Input on MIDI C.
class ApiJsonDocument : public ::testing::Test
{
protected:
    // Each addPipe with an invalid index starts a new row, while an index such as (0, 1) appends
    // at that column. The comment is inserted last, which moves the first pipeline to row 1 and
    // the lone Input to row 2.
    void SetUp() override
    {
        document = rig.window->document();
        ASSERT_NE(document, nullptr);
        pipe_t input = {};
        // The last init argument is the port: 0, 1 and 2 become MIDI A, B and C, and port 0 later
        // reads back as "MIDI A".
        input_init(&input, 0);
        ASSERT_TRUE(document->addPipe(input, QModelIndex(), false).isValid());
        pipe_t transpose = {};
        transpose_init(&transpose, 3);
        ASSERT_TRUE(document->addPipe(transpose, document->index(0, 1), false).isValid());
        pipe_t output = {};
        output_init(&output, 1);
        ASSERT_TRUE(document->addPipe(output, document->index(0, 2), false).isValid());
        pipe_t third = {};
        input_init(&third, 2);
        ASSERT_TRUE(document->addPipe(third, QModelIndex(), false).isValid());
        document->addComment(document->index(0, 0), QStringLiteral("between"), true);
        ASSERT_EQ(document->tableModel().rowCount(), 3);
        // The comment goes in front of the first pipeline.
        ASSERT_EQ(document->tableModel().rowKind(0), 1);
        ASSERT_EQ(document->tableModel().rowPipeCount(1), 3);
    }

    WindowRig rig;
    PipelineModel *document = nullptr;
};

TEST_F(ApiJsonDocument, ResolvePipeAddressGivesEachOfItsTexts)
{
    struct Case
    {
        int row;
        int column;
        const char *error; // null: resolves
    };
    // Rows -1 and 3 lie outside the three rows, and row 0 is the comment. Column 3 is past row 1's
    // three pipes, and column 1 is past row 2's single pipe.
    const Case cases[] = {
        {-1, 0, "Pipe address row is out of range."},
        {3, 0, "Pipe address row is out of range."},
        {0, 0, "Pipe address row does not reference a pipeline."},
        {1, -1, "Pipe address column is out of range."},
        {1, 3, "Pipe address column is out of range."},
        {2, 1, "Pipe address column is out of range."},
        {1, 0, nullptr},
        {1, 2, nullptr},
        {2, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        QModelIndex index;
        pipe_id_t id = 0;
        pipe_t pipe{};
        QString error;
        EXPECT_EQ(resolvePipeAddress(*document, c.row, c.column, &index, &id, &pipe, &error), c.error == nullptr);
        // On failure the index stays invalid and the id stays 0. On success every output matches
        // the document's own lookup for the same cell.
        if (c.error) {
            EXPECT_EQ(error, QString::fromLatin1(c.error));
            EXPECT_FALSE(index.isValid());
            EXPECT_EQ(id, 0);
        } else {
            EXPECT_EQ(index, document->index(c.row, c.column));
            EXPECT_EQ(id, document->pipeIdAt(index));
            EXPECT_EQ(pipe, document->pipeAt(id));
        }
    }
}

TEST_F(ApiJsonDocument, PipeJsonAtDescribesThePipe)
{
    zentrel_editor &w = *rig.window;
    QJsonObject state;
    QString error;
    // The last argument asks for port options. Here it is true, yet a Transpose still gets none.
    ASSERT_TRUE(w.pipeJsonAt(1, 1, &state, &error, true)) << error.toStdString();
    EXPECT_EQ(state.value("type").toString(), QStringLiteral("Transpose"));
    EXPECT_EQ(state.value("address").toArray(), pipeAddressJson(1, 1));
    EXPECT_EQ(state.value("broken"), QJsonValue(false)) << "written also when not set";
    EXPECT_TRUE(state.value("parameters").isObject());
    EXPECT_TRUE(state.value("mappings").isArray());
    EXPECT_FALSE(state.contains("portOptions")) << "a Transpose selects no port";

    // The failed call empties state, even though it still held the Transpose description from the
    // call above.
    EXPECT_FALSE(w.pipeJsonAt(0, 0, &state, &error, false));
    EXPECT_EQ(error, QStringLiteral("Pipe address row does not reference a pipeline."));
    EXPECT_TRUE(state.isEmpty());
}

TEST_F(ApiJsonDocument, PortOptionsOfInputsAndOutputs)
{
    zentrel_editor &w = *rig.window;
    QJsonObject state;
    QString error;
    ASSERT_TRUE(w.pipeJsonAt(1, 0, &state, &error, true)) << error.toStdString();
    const QJsonObject input = state.value("portOptions").toObject();
    EXPECT_EQ(input.value("parameter").toString(), QStringLiteral("source"));
    EXPECT_EQ(input.value("direction").toString(), QStringLiteral("input"));
    EXPECT_EQ(input.value("selectedPortId").toInt(), 0);
    EXPECT_EQ(input.value("selectedPortName").toString(), QStringLiteral("MIDI A"));
    const QJsonArray ports = input.value("ports").toArray();
    // The input offers 16 ports, ids 0 to 15 in order. Ids 0 to 7 are physical and 8 to 15
    // virtual, and only port 0, the one the input reads, is selected.
    ASSERT_EQ(ports.size(), 16);
    for (int port = 0; port < 16; ++port) {
        SCOPED_TRACE(port);
        const QJsonObject option = ports[port].toObject();
        EXPECT_EQ(option.value("id").toInt(), port);
        EXPECT_EQ(option.value("selected").toBool(), port == 0);
        EXPECT_EQ(option.value("kind").toString(), port < 8 ? QStringLiteral("physical") : QStringLiteral("virtual"));
        EXPECT_FALSE(option.value("name").toString().isEmpty());
    }

    ASSERT_TRUE(w.pipeJsonAt(1, 2, &state, &error, true)) << error.toStdString();
    const QJsonObject output = state.value("portOptions").toObject();
    EXPECT_EQ(output.value("parameter").toString(), QStringLiteral("destination"));
    EXPECT_EQ(output.value("direction").toString(), QStringLiteral("output"));
    EXPECT_EQ(output.value("selectedPortId").toInt(), 1);
    // The port this Output already sends to, 1, is listed as allowed.
    EXPECT_TRUE(output.value("ports").toArray()[1].toObject().value("allowed").toBool())
        << "the port it already sends to";

    // With the last argument false the same Input is described without portOptions.
    ASSERT_TRUE(w.pipeJsonAt(1, 0, &state, &error, false));
    EXPECT_FALSE(state.contains("portOptions"));
}

TEST(ApiJsonWindow, NoDocumentNoPipe)
{
    WindowRig rig;
    // After releaseModel the window has no document, and the failed call also clears the stale
    // member.
    rig.window->releaseModel();
    QJsonObject state{{"stale", 1}};
    QString error;
    EXPECT_FALSE(rig.window->pipeJsonAt(0, 0, &state, &error, true));
    EXPECT_EQ(error, QStringLiteral("No pipeline model is available."));
    EXPECT_TRUE(state.isEmpty());
}

} // namespace
} // namespace app_test
