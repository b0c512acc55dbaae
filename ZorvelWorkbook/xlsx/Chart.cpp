/*
 * Adds a chart with one series, drawn as columns or as a line, to a workbook package and links it
 * to a worksheet. insertChart stores two new parts, the chart and the drawing that places it on
 * the sheet, and joins them through relationships. The chart's XML is put together from small
 * string builders: one for the series and its data, one for the axes, and chartXml for everything
 * around them. The file format prescribes the order of child elements, so fragments must keep
 * their sequence when something is added.
 */
#include "xlsx/Chart.h"

#include "xlsx/CellText.h"
#include "xlsx/NewParts.h"
#include "xlsx/Package.h"
#include "xlsx/Workbook.h"
#include "xlsx/XmlText.h"

namespace xlsx {
namespace {

// The default size: 15 cm by 7.5 cm in English Metric Units (360,000 to the centimetre).
constexpr long long kChartWidth = 5400000;
constexpr long long kChartHeight = 2700000;
// Axis ids only have to be unique inside the chart.
constexpr const char* kCategoryAxis = "500000001";
constexpr const char* kValueAxis = "500000002";

// Left to "automatic", a chart takes its colours from the workbook's theme, and a workbook
// without one (LibreOffice writes none) shows in LibreOffice a chart without columns, line,
// gridlines or axes. So every part that is drawn names its own colour: the default theme's first
// accent for the series, greys for the gridlines and axes.
constexpr const char* kSeriesColour = "4472C4";
constexpr const char* kGridColour = "D9D9D9";
constexpr const char* kAxisColour = "BFBFBF";

// The colour is six hexadecimal digits without a leading "#".
std::string solidFill(const std::string& colour) {
    return "<a:solidFill><a:srgbClr val=\"" + colour + "\"/></a:solidFill>";
}

// The width is in English Metric Units, 12700 to the point: 28575 is 2.25 points and 9525 is 0.75.
std::string line(const std::string& colour, int width) {
    return "<a:ln w=\"" + std::to_string(width) + "\">" + solidFill(colour) + "</a:ln>";
}

// The value is inserted without escaping, so it must not contain quotes, "<" or "&". Free text
// goes through the escaping functions in the other builders instead.
std::string element(const std::string& name, const std::string& value) {
    return "<c:" + name + " val=\"" + value + "\"/>";
}

// Writes the reference to the source cells together with a cache of their texts, from which a
// program can draw the chart without reading the cells. Empty points are left out but still
// counted: "A", "", "C" gives a ptCount of 3 with entries at idx 0 and 2, so the later points keep
// their places.
std::string textData(const ChartTextData& data) {
    std::string xml = "<c:strRef><c:f>" + escapeText(data.reference) + "</c:f><c:strCache>" +
                      element("ptCount", std::to_string(data.points.size()));
    for (size_t i = 0; i < data.points.size(); ++i)
        if (!data.points[i].empty())
            xml += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" +
                   spreadsheetText(data.points[i]) + "</c:v></c:pt>";
    return xml + "</c:strCache></c:strRef>";
}

std::string numberData(const ChartNumberData& data) {
    std::string xml = "<c:numRef><c:f>" + escapeText(data.reference) +
                      "</c:f><c:numCache><c:formatCode>General</c:formatCode>" +
                      element("ptCount", std::to_string(data.points.size()));
    for (size_t i = 0; i < data.points.size(); ++i)
        if (data.points[i])
            xml += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" +
                   formatStoredNumber(*data.points[i]) + "</c:v></c:pt>";
    return xml + "</c:numCache></c:numRef>";
}

// The chart has a single series, so its index and order are both 0. Name, appearance, categories
// and values follow in the order the format requires, with the elements particular to each chart
// kind in between.
std::string series(const ChartRequest& request) {
    std::string xml = "<c:ser>" + element("idx", "0") + element("order", "0") + "<c:tx>" +
                      textData(request.seriesName) + "</c:tx>";
    // Columns are coloured by a fill and a line by its stroke. invertIfNegative is turned off so
    // that negative columns keep the same fill, and the line is drawn without point markers.
    if (request.kind == ChartKind::Column)
        xml +=
            "<c:spPr>" + solidFill(kSeriesColour) + "</c:spPr>" + element("invertIfNegative", "0");
    else
        xml += "<c:spPr>" + line(kSeriesColour, 28575) + "</c:spPr><c:marker>" +
               element("symbol", "none") + "</c:marker>";
    xml += "<c:cat>" + textData(request.categories) + "</c:cat><c:val>" +
           numberData(request.values) + "</c:val>";
    // Belongs to line series only and has to come after the values; 0 asks for straight segments
    // between points.
    if (request.kind == ChartKind::Line)
        xml += element("smooth", "0");
    return xml + "</c:ser>";
}

// Builds the category axis at the bottom and the value axis on the left. Each names the other in
// crossAx, so the two ids must stay paired, and delete is set to 0 so that both axes are shown.
std::string axes() {
    const std::string common =
        "<c:scaling>" + element("orientation", "minMax") + "</c:scaling>" + element("delete", "0");
    // Kept apart from the common part because axPos, and on the value axis the gridlines too, must
    // stand between the two.
    const std::string ticks = "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>" +
                              element("majorTickMark", "out") + element("minorTickMark", "none") +
                              element("tickLblPos", "nextTo") + "<c:spPr>" +
                              line(kAxisColour, 9525) + "</c:spPr>";
    return "<c:catAx>" + element("axId", kCategoryAxis) + common + element("axPos", "b") + ticks +
           element("crossAx", kValueAxis) + element("crosses", "autoZero") + element("auto", "1") +
           element("lblAlgn", "ctr") + element("lblOffset", "100") + element("noMultiLvlLbl", "0") +
           "</c:catAx><c:valAx>" + element("axId", kValueAxis) + common + element("axPos", "l") +
           "<c:majorGridlines><c:spPr>" + line(kGridColour, 9525) + "</c:spPr></c:majorGridlines>" +
           ticks + element("crossAx", kCategoryAxis) + element("crosses", "autoZero") +
           element("crossBetween", "between") + "</c:valAx>";
}

std::string chartXml(const ChartRequest& request) {
    // The plot element holds the series and the settings of its kind. gapWidth is the space
    // between categories as a percentage of the column width.
    std::string plot;
    if (request.kind == ChartKind::Column)
        plot = "<c:barChart>" + element("barDir", "col") + element("grouping", "clustered") +
               element("varyColors", "0") + series(request) + element("gapWidth", "150");
    else
        plot = "<c:lineChart>" + element("grouping", "standard") + element("varyColors", "0") +
               series(request) + element("marker", "1");
    // These ids tie the plot to the axes that axes() declares, so they must be the same constants
    // in the same roles. The closing tag has to match the element opened above.
    plot += element("axId", kCategoryAxis) + element("axId", kValueAxis) +
            (request.kind == ChartKind::Column ? "</c:barChart>" : "</c:lineChart>");

    // The title and the legend both have overlay set to 0, which keeps them from being drawn over
    // the plot area.
    return std::string(kXmlDeclaration) + "<c:chartSpace xmlns:c=\"" +
           std::string(kChartNamespace) + "\" xmlns:a=\"" + std::string(kDrawingNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipNamespace) + "\">" +
           element("roundedCorners", "0") + "<c:chart><c:title><c:tx><c:rich><a:bodyPr/>" +
           "<a:lstStyle/><a:p><a:r><a:t>" + spreadsheetText(request.title) +
           "</a:t></a:r></a:p></c:rich></c:tx>" + element("overlay", "0") + "</c:title>" +
           element("autoTitleDeleted", "0") + "<c:plotArea><c:layout/>" + plot + axes() +
           "</c:plotArea><c:legend>" + element("legendPos", request.legendPosition) +
           element("overlay", "0") + "</c:legend>" + element("plotVisOnly", "1") +
           element("dispBlanksAs", "gap") + "</c:chart></c:chartSpace>";
}

// Anchors the chart at the top left cell, since rows and columns count from 0 here. A one-cell
// anchor carries its own size, so resizing the columns beneath does not stretch the chart; the
// zero offsets and extents in xfrm are placeholders beside it. The relationship id must be the one
// that leads from this drawing to its chart.
std::string drawingXml(const std::string& chartRelationship) {
    return std::string(kXmlDeclaration) + "<xdr:wsDr xmlns:xdr=\"" +
           std::string(kSheetDrawingNamespace) + "\" xmlns:a=\"" + std::string(kDrawingNamespace) +
           "\"><xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>"
           "<xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"" +
           std::to_string(kChartWidth) + "\" cy=\"" + std::to_string(kChartHeight) +
           "\"/><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" "
           "name=\"图表 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic>"
           "<a:graphicData uri=\"" +
           std::string(kChartNamespace) + "\"><c:chart xmlns:c=\"" + std::string(kChartNamespace) +
           "\" xmlns:r=\"" + std::string(kRelationshipNamespace) + "\" r:id=\"" +
           chartRelationship +
           "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/>"
           "</xdr:oneCellAnchor></xdr:wsDr>";
}

} // namespace

std::string insertChart(Workbook& workbook, const std::string& sheetPart,
                        const ChartRequest& request) {
    Package& package = workbook.package();
    const std::string folder = folderOf(workbook.workbookPart());
    // Both names are chosen before either part is added; they cannot clash because their folders
    // differ.
    const std::string drawing = unusedPartName(package, folder + "drawings/drawing", ".xml");
    const std::string chart = unusedPartName(package, folder + "charts/chart", ".xml");
    // The drawing's relationship to the chart comes first, since the drawing names it.
    const std::string chartId = addRelatedPart(
        package, drawing, chart, "chart",
        "application/vnd.openxmlformats-officedocument.drawingml.chart+xml", chartXml(request));
    // The returned id is the worksheet's relationship to the drawing, by which the sheet's XML can
    // refer to it.
    return addRelatedPart(package, sheetPart, drawing, "drawing",
                          "application/vnd.openxmlformats-officedocument.drawing+xml",
                          drawingXml(chartId));
}

} // namespace xlsx
