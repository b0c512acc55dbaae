#pragma once

#include <optional>
#include <string>
#include <vector>

namespace xlsx {

class Workbook;

enum class ChartKind { Column, Line };

// A reference into the sheets with the values it pointed at when the chart was made, which
// spreadsheet programs show until they read the cells again.
struct ChartTextData {
    std::string reference; // "'Sheet'!$A$2:$A$9"
    std::vector<std::string> points;
};
struct ChartNumberData {
    std::string reference;
    std::vector<std::optional<double>> points; // no value where the cell holds no number
};

// One chart with one series: categories along one axis, numbers along the other.
struct ChartRequest {
    ChartKind kind = ChartKind::Column;
    std::string title;
    std::string legendPosition = "b"; // "b", "t", "l", "r" or "tr"
    ChartTextData seriesName;
    ChartTextData categories;
    ChartNumberData values;
};

// Places the chart on a worksheet with its top-left corner at A1, in the default size of
// 15 by 7.5 cm: writes the drawing and the chart part and registers both. Returns the id of
// the worksheet's relationship to the drawing, which its <drawing r:id="…"/> element must
// name. The worksheet must not have a drawing yet.
std::string insertChart(Workbook& workbook, const std::string& sheetPart,
                        const ChartRequest& request);

} // namespace xlsx
