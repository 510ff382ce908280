/*
 * Renders SVG assets with QSvgRenderer into off-screen images and judges them by their pixels. The
 * tintable icons run from one list of names, which is also compared with the icon folder, so a
 * file cannot be added or dropped without the list changing too. The platform images are held to
 * their proportions, their main colour and one sampled pixel. Both checks paint through the same
 * helper onto a transparent image, and the pixel counts depend on that background. The contact
 * sheet is an optional extra that writes an image file.
 */
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

// The window tints the monochrome icons through IconImage / Button.icon.color, which only works when every
// painted pixel is one colour; the platform marks keep their own colours. These checks render each file the
// way Qt Quick will (Qt SVG's Tiny 1.2 subset), so a shape Qt cannot draw shows up here and not as a blank
// button.
class TestIcons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void iconFolderHoldsExactlyTheCheckedIcons();
    void icons_data();
    void icons();
    void platformImages_data();
    void platformImages();
    void contactSheet();
};

namespace {

// The macro has to expand to a string literal, because QStringLiteral is applied to it at compile
// time.
const QString assetsDir = QStringLiteral(ZELLMARK_ASSETS_DIR);

// Base names without the extension. They serve as row names, as file names and as the expected
// folder content, so a new icon file needs an entry here.
const QStringList iconNames {
    QStringLiteral("menu"),
    QStringLiteral("menu-open"),
    QStringLiteral("search"),
    QStringLiteral("close"),
    QStringLiteral("gift"),
    QStringLiteral("sun"),
    QStringLiteral("moon"),
    QStringLiteral("dots-vertical"),
    QStringLiteral("plus"),
    QStringLiteral("refresh"),
    QStringLiteral("check-circle-outline"),
    QStringLiteral("check-circle"),
    QStringLiteral("update-available"),
    QStringLiteral("arrow-down"),
};

QString iconPath(const QString &name)
{
    return assetsDir + QStringLiteral("/icons/") + name + QStringLiteral(".svg");
}

// Without a target rectangle the renderer stretches the view box over the whole image, so the size
// passed in should have the proportions of the drawing.
QImage render(QSvgRenderer &renderer, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. Without this fill, stray alpha would be counted as
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

struct Coverage
{
    qsizetype painted = 0; // pixels with any alpha
    qsizetype tinted = 0;  // painted pixels whose colour is not black
};

Coverage coverage(const QImage &image)
{
    Coverage result;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            ++result.painted;
            // Premultiplied black stays (0, 0, 0) at every alpha, so any colour channel means a second
            // colour.
            if (qRed(line[x]) || qGreen(line[x]) || qBlue(line[x]))
                ++result.tinted;
        }
    }
    return result;
}

// Counts exact matches only, so blended edge pixels are left out. The comparison is with
// premultiplied values, which equal the plain colour only for opaque pixels such as those qRgb()
// describes.
qsizetype countColour(const QImage &image, QRgb colour)
{
    qsizetype count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += line[x] == colour ? 1 : 0;
    }
    return count;
}

} // namespace

void TestIcons::iconFolderHoldsExactlyTheCheckedIcons()
{
    QStringList onDisk
        = QDir(assetsDir + QStringLiteral("/icons")).entryList({ QStringLiteral("*.svg") }, QDir::Files);
    // Cuts off ".svg", four characters, to leave the form used in the list.
    for (QString &file : onDisk)
        file.chop(4);
    QStringList expected = iconNames;
    // Both lists are sorted by the same rule, so neither the order of the folder nor that of the
    // list matters.
    onDisk.sort();
    expected.sort();
    QCOMPARE(onDisk, expected);
}

void TestIcons::icons_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : iconNames)
        QTest::newRow(qPrintable(name)) << name;
}

void TestIcons::icons()
{
    QFETCH(QString, name);
    QSvgRenderer renderer(iconPath(name));
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBoxF(), QRectF(0, 0, 24, 24));

    // 18 px is the smallest size the window uses; 48 px shows shapes drawn outside the box or not at all.
    for (int px : { 18, 48 }) {
        const QImage image = render(renderer, QSize(px, px));
        const Coverage c = coverage(image);
        // At 18 px there are 324 pixels, so more than 16 must be painted. This catches an icon
        // that renders almost empty.
        QVERIFY2(
            c.painted > px * px / 20, qPrintable(QStringLiteral("%1 px: %2 painted").arg(px).arg(c.painted)));
        // The upper bound, fewer than 243 of 324 pixels at 18 px, catches a shape that fills its
        // box as a solid block.
        QVERIFY2(c.painted < px * px * 3 / 4,
            qPrintable(QStringLiteral("%1 px: %2 painted").arg(px).arg(c.painted)));
        QCOMPARE(c.tinted, 0);
    }
}

void TestIcons::platformImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QRgb>("mark");
    QTest::addColumn<QPointF>("inPlayMark"); // as a fraction of the image size
    QTest::addColumn<QRgb>("playMark");

    QTest::newRow("youtube") << QStringLiteral("youtube-icon.svg") << 1.23 << qRgb(0xFF, 0x00, 0x00)
                             << QPointF(0.55, 0.5) << qRgb(0xFF, 0xFF, 0xFF);
    QTest::newRow("rumble") << QStringLiteral("rumble-icon.svg") << 1.0 << qRgb(0x85, 0xC7, 0x42)
                            << QPointF(0.4, 0.5) << qRgb(0x2F, 0x5E, 0x12);
}

void TestIcons::platformImages()
{
    QFETCH(QString, file);
    QFETCH(double, aspect);
    QFETCH(QRgb, mark);
    QFETCH(QPointF, inPlayMark);
    QFETCH(QRgb, playMark);

    QSvgRenderer renderer(assetsDir + QStringLiteral("/images/") + file);
    QVERIFY(renderer.isValid());
    const QRectF box = renderer.viewBoxF();
    // An empty box would make the division below meaningless.
    QVERIFY(!box.isEmpty());
    QVERIFY2(qAbs(box.width() / box.height() - aspect) <= 0.01,
        qPrintable(QString::number(box.width() / box.height())));

    // The width follows the expected aspect, so 1.23 gives an image of 123 by 100 and the drawing
    // is not visibly distorted.
    const QImage image = render(renderer, QSize(qRound(100 * aspect), 100));
    QVERIFY(coverage(image).painted > image.width() * image.height() / 3);
    QVERIFY(countColour(image, mark) > image.width() * image.height() / 4);
    // For the first row, 0.55 and 0.5 of 123 by 100 select pixel (68, 50), which must have exactly
    // the play mark's colour.
    QCOMPARE(image.pixel(qRound(inPlayMark.x() * image.width()), qRound(inPlayMark.y() * image.height())),
        playMark);
}

// Set ZELLMARK_ICON_SHEET=/tmp/icons.png to write every asset into one image for a look by eye.
void TestIcons::contactSheet()
{
    const QString out = qEnvironmentVariable("ZELLMARK_ICON_SHEET");
    if (out.isEmpty())
        QSKIP("ZELLMARK_ICON_SHEET not set");

    const QStringList images { QStringLiteral("youtube-icon.svg"), QStringLiteral("rumble-icon.svg") };
    const int cell = 96;
    const int columns = 5;
    // Rounds up to whole rows: 14 icons and 2 images give (16 + 4) / 5 = 4 rows.
    const int rows = int(iconNames.size() + images.size() + columns - 1) / columns;
    QImage sheet(columns * cell, rows * (cell + 16), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);

    int index = 0;
    // Draws one asset and its label in the next free cell, then advances the shared index, so the
    // order of calls sets the layout. Index 7 lands in column 2 of row 1, at x 192 and y 112.
    auto place = [&](const QString &path, const QString &label) {
        QSvgRenderer renderer(path);
        const QSizeF box = renderer.viewBoxF().size();
        // Fits the drawing into 48 by 48 without distortion. A wide image comes out less than 48
        // high.
        const QSizeF size = box.scaled(48, 48, Qt::KeepAspectRatio);
        const int x = (index % columns) * cell;
        const int y = (index / columns) * (cell + 16);
        renderer.render(&painter, QRectF(x + (cell - size.width()) / 2, y + 12, size.width(), size.height()));
        painter.drawText(QRect(x, y + cell - 6, cell, 16), Qt::AlignCenter, label);
        ++index;
    };
    for (const QString &name : iconNames)
        place(iconPath(name), name);
    for (const QString &file : images)
        place(assetsDir + QStringLiteral("/images/") + file, file.chopped(4));
    // Painting has to be finished before the sheet is saved.
    painter.end();
    QVERIFY(sheet.save(out));
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
