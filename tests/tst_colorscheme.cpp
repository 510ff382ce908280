/*
 * Compares the colour code with stored reference values. QTest calls a _data method to turn the
 * JSON file's entries into rows, then runs the test of the same name once per row. seedHct checks
 * how a seed is measured, paletteTones the palettes built from it, and roles the finished scheme,
 * so the group of failing rows shows where a difference begins. initTestCase runs first and fills
 * m_vectors, which roleNames reads; the data methods parse the file for themselves.
 * roundTripThroughHct needs no reference, as it checks the solver against the measurement it
 * inverts.
 */
#include "ColorScheme.h"
#include "TestSupport.h"
#include "color/Hct.h"
#include "color/HctSolver.h"
#include "color/TonalSpotPalettes.h"

#include <QJsonArray>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

// Reference colours from Material Color Utilities (tonal spot, contrast 0) for three seeds, every role
// in light and dark plus the full tonal palettes behind them.
class TestColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roles_data();
    void roles();
    void roleNames();
    void seedHct_data();
    void seedHct();
    void paletteTones_data();
    void paletteTones();
    void roundTripThroughHct();

private:
    // Filled by initTestCase and read-only afterwards; the test slots run on one object, so it
    // lasts for the whole run.
    QJsonObject m_vectors;
};

namespace {

// HexRgb leaves the alpha out, which is why roles checks it separately. Upper case matters because
// the result is compared as text: red 103, green 58, blue 183 gives #673AB7.
QString hex(QColor color)
{
    return color.name(QColor::HexRgb).toUpper();
}

// rgb() reports an opaque colour, so #673AB7 becomes 0xFF673AB7.
color::Argb argbOf(const QString &hexText)
{
    return QColor(hexText).rgb();
}

// The result refers to what palettes hands out, so callers keep palettes in a named variable while
// they use it. A new palette name in the reference file needs an entry in this table; without one
// it is looked up as error.
const color::TonalPalette &paletteNamed(const color::TonalSpotPalettes &palettes, const QString &name)
{
    using Kind = color::TonalSpotPalettes::Kind;
    static const QHash<QString, Kind> kinds { { u"primary"_s, Kind::primary },
        { u"secondary"_s, Kind::secondary }, { u"tertiary"_s, Kind::tertiary },
        { u"neutral"_s, Kind::neutral }, { u"neutralVariant"_s, Kind::neutralVariant },
        { u"error"_s, Kind::error } };
    return palettes.palette(kinds.value(name, Kind::error));
}

} // namespace

void TestColorScheme::initTestCase()
{
    m_vectors = TestSupport::parseObject(TestSupport::readTestData(u"material3-schemes.json"_s));
    // Three seeds, each in light and dark. Without this check a shortened file would simply give
    // roles_data fewer rows.
    QCOMPARE(m_vectors.value(u"schemes"_s).toArray().size(), 6);
    QCOMPARE(m_vectors.value(u"generator"_s).toObject().value(u"contrastLevel"_s).toDouble(), 0.0);
}

void TestColorScheme::roles_data()
{
    QTest::addColumn<QString>("seed");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");

    // Parsed here rather than taken from m_vectors, so that building the rows does not depend on
    // initTestCase having run.
    const QJsonObject vectors
        = TestSupport::parseObject(TestSupport::readTestData(u"material3-schemes.json"_s));
    for (const QJsonValue &schemeValue : vectors.value(u"schemes"_s).toArray()) {
        const QJsonObject scheme = schemeValue.toObject();
        const QString seed = scheme.value(u"seed"_s).toString();
        const bool dark = scheme.value(u"isDark"_s).toBool();
        // Both groups go through the same lookup by name. A group that is absent reads as an empty
        // object and adds no rows.
        for (const char *group : { "roles", "extraRoles" }) {
            const QJsonObject roles = scheme.value(QLatin1String(group)).toObject();
            for (auto it = roles.begin(); it != roles.end(); ++it) {
                QTest::addRow("%s %s %s", qPrintable(seed), dark ? "dark" : "light", qPrintable(it.key()))
                    << seed << dark << it.key() << it.value().toString();
            }
        }
    }
}

void TestColorScheme::roles()
{
    QFETCH(QString, seed);
    QFETCH(bool, dark);
    QFETCH(QString, role);
    QFETCH(QString, expected);

    const QColor actual = ColorScheme::fromSeed(QColor(seed), dark).role(role);
    // Must come before the comparison: an invalid QColor also prints as #000000 and would pass for
    // a role whose reference is black.
    QVERIFY2(actual.isValid(), qPrintable(role));
    QCOMPARE(hex(actual), expected);
    QCOMPARE(actual.alpha(), 255);
}

void TestColorScheme::roleNames()
{
    QStringList expected;
    for (const char *key : { "roleOrder", "extraRoleOrder" }) {
        for (const QJsonValue &name : m_vectors.value(QLatin1String(key)).toArray())
            expected.append(name.toString());
    }
    QStringList actual = ColorScheme::roleNames();
    // Sorting both lists leaves the order out of the comparison, while a name that is missing,
    // extra or doubled on one side still fails.
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);

    const ColorScheme scheme = ColorScheme::fromSeed(QColor("#673AB7"), false);
    // The lookup by name must give the same colour as the member. It is case-sensitive, and an
    // unknown or empty name gives an invalid colour.
    QCOMPARE(scheme.role(u"onPrimaryContainer"), scheme.onPrimaryContainer);
    QVERIFY(!scheme.role(u"onprimary").isValid());
    QVERIFY(!scheme.role(u"").isValid());
    // The seed's alpha must not leak into the scheme.
    QCOMPARE(ColorScheme::fromSeed(QColor::fromRgba(0x40673AB7), false), scheme);
}

void TestColorScheme::seedHct_data()
{
    QTest::addColumn<QString>("seed");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");

    const QJsonObject vectors
        = TestSupport::parseObject(TestSupport::readTestData(u"material3-schemes.json"_s));
    for (const QJsonValue &seedValue : vectors.value(u"seeds"_s).toArray()) {
        const QJsonObject seed = seedValue.toObject();
        const QJsonObject hct = seed.value(u"seedHct"_s).toObject();
        const QString name = seed.value(u"seed"_s).toString();
        QTest::newRow(qPrintable(name))
            << name << hct.value(u"hue"_s).toDouble() << hct.value(u"chroma"_s).toDouble()
            << hct.value(u"tone"_s).toDouble();
    }
}

void TestColorScheme::seedHct()
{
    QFETCH(QString, seed);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);

    // The viewing conditions are derived at full precision like the reference, so agreement is far
    // tighter than the ~1e-5 a port with rounded constants shows.
    const color::Hct hct = color::Hct::fromArgb(argbOf(seed));
    // On failure the value is printed with 17 significant digits, enough to tell any two doubles
    // apart.
    QVERIFY2(std::fabs(hct.hue() - hue) < 1e-9, qPrintable(QString::number(hct.hue(), 'g', 17)));
    QVERIFY2(std::fabs(hct.chroma() - chroma) < 1e-9, qPrintable(QString::number(hct.chroma(), 'g', 17)));
    QVERIFY2(std::fabs(hct.tone() - tone) < 1e-9, qPrintable(QString::number(hct.tone(), 'g', 17)));
}

void TestColorScheme::paletteTones_data()
{
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("tone");
    QTest::addColumn<QString>("expected");

    const QJsonObject vectors
        = TestSupport::parseObject(TestSupport::readTestData(u"material3-schemes.json"_s));
    for (const QJsonValue &seedValue : vectors.value(u"seeds"_s).toArray()) {
        const QJsonObject seed = seedValue.toObject();
        const QString seedName = seed.value(u"seed"_s).toString();
        const QJsonObject palettes = seed.value(u"palettes"_s).toObject();
        for (auto palette = palettes.begin(); palette != palettes.end(); ++palette) {
            const QJsonObject object = palette.value().toObject();
            const QJsonObject tones = object.value(u"tones"_s).toObject();
            for (auto tone = tones.begin(); tone != tones.end(); ++tone) {
                // The tones are keyed by text in the JSON, so "40" becomes 40.0 for the call; the
                // palette's hue and chroma are repeated on each of its tone rows.
                QTest::addRow(
                    "%s %s %s", qPrintable(seedName), qPrintable(palette.key()), qPrintable(tone.key()))
                    << seedName << palette.key() << object.value(u"hue"_s).toDouble()
                    << object.value(u"chroma"_s).toDouble() << tone.key().toDouble()
                    << tone.value().toString();
            }
        }
    }
}

void TestColorScheme::paletteTones()
{
    QFETCH(QString, seed);
    QFETCH(QString, palette);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, tone);
    QFETCH(QString, expected);

    const auto palettes = color::TonalSpotPalettes::fromSeed(argbOf(seed));
    const color::TonalPalette &actual = paletteNamed(palettes, palette);
    QVERIFY(std::fabs(actual.hue() - hue) < 1e-9);
    // QCOMPARE on doubles is relative, about one part in 10^12: a chroma of 36 may be off by some
    // 3.6e-11, less than the fixed 1e-9 given to the hue.
    QCOMPARE(actual.chroma(), chroma);
    QCOMPARE(hex(QColor::fromRgb(actual.tone(tone))), expected);
}

void TestColorScheme::roundTripThroughHct()
{
    // Any sRGB colour measured in HCT and solved back must come out as itself: this exercises the
    // Newton path for in-gamut colours and the gamut-boundary path for the fully saturated ones.
    int checked = 0;
    // 255 is 17 steps of 15, so each channel takes 18 values including both 0 and 255, and the
    // corners of the colour cube are covered.
    for (int red = 0; red <= 255; red += 15) {
        for (int green = 0; green <= 255; green += 15) {
            for (int blue = 0; blue <= 255; blue += 15) {
                const color::Argb argb = color::argbFromRgb(red, green, blue);
                const color::Hct hct = color::Hct::fromArgb(argb);
                const color::Argb back = color::HctSolver::solveToArgb(hct.hue(), hct.chroma(), hct.tone());
                // Compared by hand so that the message is built just for a mismatch; QFAIL
                // returns, so the first bad colour ends the walk.
                if (back != argb) {
                    QFAIL(qPrintable(QStringLiteral("%1 came back as %2")
                                         .arg(hex(QColor::fromRgb(argb)), hex(QColor::fromRgb(back)))));
                }
                ++checked;
            }
        }
    }
    // 18 cubed is 5832; this fails if a change to the loops makes them skip colours.
    QCOMPARE(checked, 18 * 18 * 18);
}

QTEST_GUILESS_MAIN(TestColorScheme)
#include "tst_colorscheme.moc"
