/*
 * Tests reading Scala tuning text into a Microtuning record (a description plus pitch values in
 * cents), writing it back, and the separate count-then-values text form. readText wraps a string
 * in a read-only QTextStream so that readScala sees the same stream type it gets from a file.
 * twelvePitches always declares twelve pitches, so any other number of pitch lines is a count
 * mismatch. The cases cover single pitch lines, count checks, skipped lines, cut lines, failure
 * clearing the record, write-then-read round trips and every sample file in the folder named by
 * ZT_SCALA_SAMPLES.
 */
#include "views/scalafile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A reserve sized by a file's count line would ask for gigabytes; under the address sanitizer any
// allocation above this bound ends the program, so the bounded reader is checked by the tests that
// read such a count.
extern "C" const char *__asan_default_options()
{
    // The bound is 256 MB: reserving 4,000,000,000 floats (16 GB) would abort, while the few
    // hundred bytes these inputs really need pass.
    return "max_allocation_size_mb=256";
}

namespace {

bool readText(Microtuning &tuning, const QString &text)
{
    // QTextStream takes a non-const QString pointer, so the const argument is copied; the copy
    // lives until readScala has returned.
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    return readScala(tuning, stream);
}

// For pitchLines 3 this gives "Twelve\n12\n100.0\n200.0\n300.0\n"; only pitchLines 12 matches the
// count line.
QString twelvePitches(int pitchLines)
{
    QString text = QStringLiteral("Twelve\n12\n");
    for (int i = 1; i <= pitchLines; ++i)
        text += QStringLiteral("%1.0\n").arg(i * 100);
    return text;
}

TEST(ScalaPitch, LinesAsTheyStandInAFile)
{
    struct Case
    {
        const char *line;
        bool ok;
        float cents;
    };
    // Ratios become cents: 3/2 is 1200 * log2(1.5) = 701.955, and 5/4 is 1200 * log2(1.25) =
    // 386.3137. Text after the pitch, spaces around the slash and a text after "!" are all
    // accepted. A zero denominator, a dotted number before a slash, an empty line and a
    // non-numeric denominator are refused.
    const Case cases[] = {
        {"701.955", true, 701.955f},
        {"3/2", true, 701.955f},
        {"2", true, 1200.0f},
        {"5/4 major third", true, 386.3137f},
        {"3 / 2", true, 701.955f},
        {"100.0 cents", true, 100.0f},
        {"-12.5", true, -12.5f},
        {"2/1 ! octave. again", true, 1200.0f},
        {"63.158 !.....D", true, 63.158f},
        {"1/0", false, 0},
        {"abc", false, 0},
        {"700.0/1", false, 0},
        {"", false, 0},
        {"3/x", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The -1 is only compared when the parse reports success.
        float cents = -1;
        // The line is simplified first, as readScala does before it parses a pitch.
        const QString line = QString::fromLatin1(c.line).simplified();
        ASSERT_EQ(parseScalaPitch(line, &cents), c.ok);
        if (c.ok) {
            EXPECT_NEAR(cents, c.cents, 0.0005f);
        }
    }
}

TEST(ScalaPitch, RatiosInCents)
{
    // 1/2 gives -1200 and any n/n gives 0: the sign follows whether the ratio is below or above
    // one.
    EXPECT_FLOAT_EQ(ratioToCents(3, 2), float(1200.0 * std::log2(1.5)));
    EXPECT_FLOAT_EQ(ratioToCents(2, 1), 1200.0f);
    EXPECT_FLOAT_EQ(ratioToCents(1, 2), -1200.0f);
    EXPECT_FLOAT_EQ(ratioToCents(7, 7), 0.0f);
    // A zero numerator is not refused; its interval is minus infinity.
    EXPECT_EQ(ratioToCents(0, 1), -std::numeric_limits<float>::infinity());
}

TEST(ScalaRead, CountMustMatchThePitchLines)
{
    struct Case
    {
        const char *name;
        QString text;
        bool ok;
        size_t count;
    };
    // A file that stops after its description reads as an empty scale. A count that is not a
    // number, is negative or exceeds 32 bits is refused even when pitch lines follow.
    const Case cases[] = {
        {"twelve of twelve", twelvePitches(12), true, 12},
        {"eleven of twelve", twelvePitches(11), false, 0},
        {"thirteen of twelve", twelvePitches(13), false, 0},
        {"no count line", QStringLiteral("Only a name\n"), true, 0},
        {"count 0", QStringLiteral("Name\n0\n"), true, 0},
        {"count not a number", QStringLiteral("Name\ntwelve\n100.0\n"), false, 0},
        {"negative count", QStringLiteral("Name\n-1\n"), false, 0},
        {"bad pitch", QStringLiteral("Name\n2\n100.0\nabc\n"), false, 0},
        {"count beyond 32 bits", QStringLiteral("Name\n5000000000\n100.0\n"), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Microtuning tuning;
        ASSERT_EQ(readText(tuning, c.text), c.ok);
        // Each failing case expects a count of 0, so a failed read leaves no partial values
        // behind.
        EXPECT_EQ(tuning.values.size(), c.count);
    }
}

TEST(ScalaRead, HugeCountReservesNothingByIt)
{
    // Four billion pitches announced, three given: the read fails as any mismatch does, without
    // reserving 16 GB first (the sanitizer's allocation bound would end the test).
    Microtuning tuning;
    // The second input gives 4294967295, the largest unsigned 32-bit value, with no pitch lines at
    // all; it fails without a large allocation as well.
    EXPECT_FALSE(readText(tuning, QStringLiteral("Big\n4000000000\n100.0\n200.0\n300.0\n")));
    EXPECT_TRUE(tuning.isEmpty());
    EXPECT_FALSE(readText(tuning, QStringLiteral("Big\n4294967295\n")));
    EXPECT_TRUE(tuning.isEmpty());
}

TEST(ScalaRead, CommentsAndEmptyLinesAreSkipped)
{
    // The description is the first line that does not start with "!", and its surrounding spaces
    // are kept. After it, empty, blank and comment lines are skipped wherever they fall. The count
    // 3 is then met by 100.0, 9/8 (203.91 cents) and 2 (1200 cents).
    const QString text = QStringLiteral("! name.scl\n"
                                        "!\n"
                                        " A scale, as written \n"
                                        "\n"
                                        " 3\n"
                                        "!\n"
                                        " 100.0\n"
                                        "\n"
                                        "   \n"
                                        "! between pitches\n"
                                        " 9/8   \t with text\n"
                                        " 2\n"
                                        "!\n");
    Microtuning tuning;
    ASSERT_TRUE(readText(tuning, text));
    // The description stands as written; pitches are simplified before they are read.
    EXPECT_EQ(tuning.description, QStringLiteral(" A scale, as written "));
    ASSERT_EQ(tuning.values.size(), 3u);
    EXPECT_FLOAT_EQ(tuning.values[0], 100.0f);
    EXPECT_NEAR(tuning.values[1], 203.91f, 0.001f);
    EXPECT_FLOAT_EQ(tuning.values[2], 1200.0f);
}

TEST(ScalaRead, EmptyDescriptionLineIsTheDescription)
{
    Microtuning tuning;
    // An empty line right after the comment is itself the description, so "1" is the count and 3/2
    // its only pitch.
    ASSERT_TRUE(readText(tuning, QStringLiteral("! c\n\n1\n3/2\n")));
    EXPECT_TRUE(tuning.description.isEmpty());
    ASSERT_EQ(tuning.values.size(), 1u);
}

TEST(ScalaRead, CarriageReturnLineEnds)
{
    Microtuning tuning;
    // The carriage returns are dropped, so the description is "Name" with no trailing "\r".
    ASSERT_TRUE(readText(tuning, QStringLiteral("! c\r\nName\r\n2\r\n100.0\r\n3/2\r\n")));
    EXPECT_EQ(tuning.description, QStringLiteral("Name"));
    EXPECT_EQ(tuning.values.size(), 2u);
}

TEST(ScalaRead, LongLinesAreCutAt500Characters)
{
    const QString longName = QString(600, QLatin1Char('d'));
    Microtuning tuning;
    // The 600-character name is cut to kScalaMaxLineLength characters. The pitch line "100.0"
    // followed by 600 zeros is cut as well and still reads as 100.0.
    ASSERT_TRUE(readText(tuning, longName + QStringLiteral("\n1\n100.0") + QString(600, QLatin1Char('0')) + QLatin1Char('\n')));
    EXPECT_EQ(tuning.description, QString(kScalaMaxLineLength, QLatin1Char('d')));
    ASSERT_EQ(tuning.values.size(), 1u);
    EXPECT_FLOAT_EQ(tuning.values[0], 100.0f);
}

TEST(ScalaRead, FailureLeavesTheRecordEmpty)
{
    // The record starts with a description and two values; the three pitch lines against a count
    // of 12 must clear both.
    Microtuning tuning{QStringLiteral("Before"), {1.0f, 2.0f}};
    EXPECT_FALSE(readText(tuning, twelvePitches(3)));
    EXPECT_TRUE(tuning.isEmpty());
}

TEST(ScalaWrite, RecordsReadBackThroughTheirText)
{
    struct Case
    {
        const char *name;
        Microtuning tuning;
        QString text;
    };
    // The writer puts out the description, the count and one value per line with six decimals;
    // 90.225f prints as 90.224998, its nearest six-decimal form. An empty record gets a "! Empty"
    // comment line ahead of an empty description.
    const Case cases[] = {
        {"empty record", Microtuning{}, QStringLiteral("! Empty\n\n0\n")},
        {"name without values", Microtuning{QStringLiteral("Just a name"), {}}, QStringLiteral("Just a name\n0\n")},
        {"values without name", Microtuning{QString(), {50.25f}}, QStringLiteral("\n1\n50.250000\n")},
        {"name and values", Microtuning{QStringLiteral("Pythagorean"), {90.225f, 1200.0f}},
         QStringLiteral("Pythagorean\n2\n90.224998\n1200.000000\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = microtuningToScala(c.tuning);
        EXPECT_EQ(text, c.text);
        // back starts out non-empty, so the checks show that a read replaces the old description
        // and values instead of adding to them.
        Microtuning back{QStringLiteral("old"), {1.0f}};
        ASSERT_TRUE(readText(back, text));
        EXPECT_EQ(back.description, c.tuning.description);
        ASSERT_EQ(back.values.size(), c.tuning.values.size());
        for (size_t i = 0; i < back.values.size(); ++i)
            EXPECT_NEAR(back.values[i], c.tuning.values[i], 0.000001f);
    }
}

TEST(ScalaWrite, NonFiniteValuesDoNotReadBack)
{
    // A zero ratio reads as minus infinity; written out it is no pitch a reader takes.
    Microtuning tuning;
    // The first empty line is the description, the second is skipped, and the pitch "0" is read as
    // the ratio 0/1, giving minus infinity.
    ASSERT_TRUE(readText(tuning, QStringLiteral("\n\n1\n0\n")));
    ASSERT_EQ(tuning.values.size(), 1u);
    EXPECT_FALSE(microtuningValuesFinite(tuning.values));
    const QString text = microtuningToScala(tuning);
    // The writer does not refuse the value; it writes "-inf", which the reader does not take as a
    // pitch, so microtuningValuesFinite is the way to find this before writing.
    EXPECT_EQ(text, QStringLiteral("\n1\n-inf\n"));
    Microtuning back;
    EXPECT_FALSE(readText(back, text));
}

TEST(MicrotuningText, FormatAndParse)
{
    // This form has no description line: a count, then one six-decimal value per line.
    const QString text = formatMicrotuningValues({0.0f, 100.5f});
    EXPECT_EQ(text, QStringLiteral("2\n0.000000\n100.500000\n"));
    EXPECT_EQ(parseMicrotuningValues(text), (std::vector<float>{0.0f, 100.5f}));
    EXPECT_EQ(formatMicrotuningValues({}), QStringLiteral("0\n"));
    EXPECT_EQ(formatMicrotuningValues({701.955f}), QStringLiteral("1\n701.955017\n"));

    struct Case
    {
        const char *name;
        const char *text;
        std::vector<float> values;
    };
    // Empty lines are dropped and a missing final line feed is accepted. Any count mismatch,
    // non-numeric line or huge count gives an empty vector, the same as an empty text; the result
    // carries no separate failure flag.
    const Case cases[] = {
        {"empty text", "", {}},
        {"only line feeds", "\n\n", {}},
        {"count 0", "0\n", {}},
        {"fewer values than the count", "3\n1\n2\n", {}},
        {"more values than the count", "1\n1\n2\n", {}},
        {"count not a number", "x\n1\n", {}},
        {"value not a number", "2\n1\nx\n", {}},
        {"huge count", "4000000000\n1\n", {}},
        {"empty lines dropped", "\n2\n\n-5.5\n\n7\n", {-5.5f, 7.0f}},
        {"no final line feed", "1\n3.25", {3.25f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseMicrotuningValues(QString::fromLatin1(c.text)), c.values);
    }
}

TEST(MicrotuningText, FiniteValues)
{
    // An empty list counts as finite, and 3e38, close to the float maximum, is still finite.
    EXPECT_TRUE(microtuningValuesFinite({}));
    EXPECT_TRUE(microtuningValuesFinite({-1200.0f, 0.0f, 3e38f}));
    EXPECT_FALSE(microtuningValuesFinite({0.0f, std::numeric_limits<float>::infinity()}));
    EXPECT_FALSE(microtuningValuesFinite({std::numeric_limits<float>::quiet_NaN()}));
}

TEST(ScalaRead, PublicLibrarySamplesAllRead)
{
    struct Sample
    {
        const char *file;
        size_t count;
        float first;
        float last;
    };
    // Counts as the files state them; first and last pitches in cents.
    const Sample samples[] = {
        {"001_H1.scl", 3, 21.7768f, 498.0450f},
        {"08_kleismic.scl", 8, 63.1580f, 1200.0000f},
        {"098_E12.scl", 3, 51.6825f, 498.0450f},
        {"195_C11.scl", 3, 106.2440f, 498.0450f},
        {"292_C21.scl", 3, 78.1140f, 498.0450f},
        {"Angola_Chisende_10450.scl", 6, 183.0000f, 1187.0000f},
        {"Bach_Cup.scl", 12, 90.0207f, 1200.0000f},
        {"CD01_01_hijaz_Egypt.scl", 7, 134.6618f, 1200.0000f},
        {"CD06_09_Egypt.scl", 6, 140.0558f, 1200.0000f},
        {"CD12_06_Iraq.scl", 8, 149.5571f, 1200.0000f},
        {"CD16_17_Morocco.scl", 6, 217.1913f, 1200.0000f},
        {"Ethiopia_Mus_02_1976.scl", 5, 343.0000f, 1200.0000f},
        {"Indonesia_Kancilbelik.scl", 7, 125.0000f, 1209.0000f},
        {"Malawi_Asena_22.scl", 16, 199.0000f, 2733.0000f},
        {"Sparschuh2009organ885Hz.scl", 12, 89.2915f, 1200.0000f},
        {"breed14.scl", 14, 84.4672f, 1200.0000f},
        {"edo-01.scl", 1, 1200.0000f, 1200.0000f},
        {"xen02-wilson-arabic.scl", 17, 92.1787f, 1200.0000f},
        {"xen09-chalmers-tritriadic-1-5-13.scl", 7, 26.8414f, 1200.0000f},
        {"xen09-wilson-marwa-03-08.scl", 7, 203.9100f, 1200.0000f},
        {"xen09-wilson-marwa-11a-07.scl", 7, 201.9563f, 1200.0000f},
    };
    // ZT_SCALA_SAMPLES is a directory path supplied as a macro at build time.
    const QDir dir(QStringLiteral(ZT_SCALA_SAMPLES));
    // The folder must hold exactly as many .scl files as the table lists, so a sample added
    // without a row fails here.
    EXPECT_EQ(dir.entryList({QStringLiteral("*.scl")}, QDir::Files).size(), int(std::size(samples)));
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.file);
        QFile file(dir.filePath(QString::fromLatin1(s.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream stream(&file);
        // The samples are decoded as UTF-8 explicitly rather than with the stream's default codec.
        stream.setCodec("UTF-8");
        Microtuning tuning;
        ASSERT_TRUE(readScala(tuning, stream));
        EXPECT_FALSE(tuning.description.isEmpty());
        ASSERT_EQ(tuning.values.size(), s.count);
        // The last expected pitch can exceed 1200 (2733 for one sample), so values beyond an
        // octave are kept as read.
        EXPECT_NEAR(tuning.values.front(), s.first, 0.001f);
        EXPECT_NEAR(tuning.values.back(), s.last, 0.001f);
    }
}

TEST(ScalaRead, SampleDescriptionsKeepTheirText)
{
    // This stream has no codec set, and the description's leading space survives the read.
    QFile file(QDir(QStringLiteral(ZT_SCALA_SAMPLES)).filePath(QStringLiteral("08_kleismic.scl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&file);
    Microtuning tuning;
    ASSERT_TRUE(readScala(tuning, stream));
    EXPECT_EQ(tuning.description, QStringLiteral(" Proper subset of Kleismic (in 19-tET)."));
}

} // namespace
