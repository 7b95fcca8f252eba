// The journal window: a colony's sound over days and weeks at a glance. A
// heat map of frequency against time for each selected colony, chosen
// spectra laid over the colony's reference, and trends of the strongest
// maximum and of band levels; exports as CSV (as `hive-analyzer export`
// writes it) and each plot as PNG, SVG or PDF. It reads the journal only
// and follows it as monitors and the analyser write.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <QPointF>
#include <QStringList>

#include <qcustomplot.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/csv.h"
#include "journal/journal.h"
#include "journalwindow/journal_reader.h"
#include "journalwindow/seams.h"
#include "journalwindow/timeline.h"

class QCheckBox;
class QComboBox;
class QCPColorMap;
class QCPAxis;
class QCPAxisRect;
class QCPColorScale;
class QCPLayoutGrid;
class QCustomPlot;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QWheelEvent;
class QShowEvent;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class QListWidget;

namespace journalwindow {

class EventMark;

enum class Period { Day, Week, Month, All, Dates };

// What the spectra's cursor reads: the frequency and level of the nearest
// point of the first curve.
struct CursorReading {
    bool valid = false;
    double hz = 0.0;
    double level = 0.0; // dB, or the magnitude in linear mode
};

class JournalWindow : public QMainWindow {
    Q_OBJECT
  public:
    // `location` as journal::Journal::Open takes it. `colony`, when not
    // empty, is selected first (its text or its number).
    explicit JournalWindow(std::string location, const QString& colony = {},
                           QWidget* parent = nullptr);
    ~JournalWindow() override;

    // How often the journal is asked for new entries.
    static constexpr int kPollMs = 2000;
    // How long the journal may take to answer before the window says it does not.
    static constexpr int kSilentMs = 3000;
    // How long the time range shown must rest before its heat maps are asked
    // for: a turn of the wheel is many steps, and they make one request.
    static constexpr int kSettleMs = 200;

    void selectColonies(const QStringList& colonies);
    QStringList selectedColonies() const;
    void setPeriod(Period period);
    void setDates(const QDate& from, const QDate& to); // and the period Dates
    Period period() const { return period_; }
    void setDecibels(bool on);
    bool setBands(const QString& text); // false (and nothing changed) when unreadable

    // The entries of the selection and the period, as the export reads them.
    journal::Query selectionQuery() const;
    // Writes the selection as CSV; false with *error set when it cannot.
    bool exportCsv(const QString& path, journal::CsvLayout layout, QString* error = nullptr);
    // Saves a plot as PNG, SVG or PDF by the file's suffix.
    static bool savePlot(QCustomPlot* plot, const QString& path, QString* error = nullptr);
    // Saves one of the window's plots with a title naming the plot, the
    // colonies and the period above it.
    bool exportPlot(QCustomPlot* plot, const QString& path, QString* error = nullptr);
    QString plotTitle(QCustomPlot* plot) const;
    // Back to the whole period and the first kilohertz (the periods keep theirs).
    void resetView();

    // Asks the journal for what was added since the last look (the timer's
    // work); the answer comes later. The journal is read on a thread of its
    // own, so a journal that does not answer never holds the window.
    void poll();
    // True while the journal has not answered everything asked so far.
    // A time range the mouse left and whose heat maps are still to be asked
    // for counts as not answered.
    bool reading() const;
    // The columns a heat map is read in: its width in device pixels, within limits.
    int heatColumns() const;
    // For tests and the benchmark: runs the event loop until the journal has
    // answered (false when it has not within `timeoutMs`).
    bool waitForJournal(int timeoutMs = 30000);

    // Picks the entry of colony `colony` nearest to `timeMs` for the spectra.
    // Its levels may have to be read first: the curve comes with the answer.
    bool pickNearest(int colonyIndex, std::int64_t timeMs);

    // Shows [fromMs, toMs) in the heat maps: the journal is asked for that
    // range at the maps' resolution, down to every entry in a column of its
    // own. The wheel, a drag and a box zoom ask the same for what they show,
    // once the mouse rests (kSettleMs). showWholeRange() goes back to the
    // period's maps, as read with the period.
    void showTimeRange(std::int64_t fromMs, std::int64_t toMs);
    void showWholeRange();

    // For tests and for the benchmark.
    QCustomPlot* heatPlot() const { return heat_; }
    QCustomPlot* spectraPlot() const { return spectra_; }
    QCustomPlot* trendsPlot() const { return trends_; }
    int heatMapCount() const { return static_cast<int>(maps_.size()); }
    QCPColorMap* heatMap(int colonyIndex) const { return maps_.at(colonyIndex); }
    const HeatGrid& grid(int colonyIndex) const { return grids_.at(colonyIndex); }
    // How many times the journal was asked for the heat maps of a time range.
    int detailRequests() const { return detailRequests_; }
    std::size_t entryCount() const;
    CursorReading cursor() const { return cursor_; }
    QString cursorText() const;
    QString heatCursorText() const;
    QString trendsCursorText() const;
    QString statusText() const;
    // A line beside the status that stays until the next (a colony event the
    // desktop could not be told of).
    void ShowNotice(const QString& line);
    QString noticeText() const;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using ColonyData = ColonyLevels;
    // A spectrum shown: its colony's index and its entry.
    using Shown = std::pair<int, const EntryLevels*>;

    // Whether the heat maps shown were read in fewer columns than the plot
    // now has pixels across, and more would show more.
    bool widerThanRead() const;
    // Whether the trends were thinned for another time range than the one shown.
    bool trendsStale() const;
    void widthSettled();
    void buildUi();
    // buildUi's steps, each a part of the window.
    void buildColonyList(QWidget* side, QVBoxLayout* sideLayout);
    void buildEventList(QWidget* side, QVBoxLayout* sideLayout);
    QFormLayout* buildSelectionBar(QWidget* side);
    void buildHint(QWidget* side, QVBoxLayout* sideLayout);
    QCustomPlot* makePlot(QWidget* plots, const QString& name);
    QWidget* buildHeatMapPlot(QWidget* plots);
    QWidget* buildSpectraPlot(QWidget* plots);
    QWidget* buildTrendsPlot(QWidget* plots);
    void buildStatusBar();
    void buildMenus();
    void matchScreen();
    void ask();
    void answered(ReadAnswer& answer);
    void showColonyList(const std::vector<journal::ColonySummary>& list);
    void showSummary();
    void reload();
    // `keepView`: a zoom stays (the journal grew), else the whole period is shown.
    void rebuildPlots(bool keepView = false);
    void drawHeatMaps();
    void fillHeatMaps();
    void drawSpectra();
    // keepValueRange: drawn again for a zoom or a move, the values' scale stays.
    void drawTrends(bool keepValueRange = false);
    void drawMarks();
    // The colony's events as marks on `rect`; `band` and `label` as EventMark takes them.
    void markEvents(QCustomPlot* plot, QCPAxisRect* rect, std::size_t colonyIndex, bool band,
                    bool label);
    const EventMark* markAt(QCustomPlot* plot, const QPointF& at) const;
    QString eventText(const journal::Event& event) const;
    void pickEvent(const EventMark* mark);
    std::vector<Shown> shownSpectra() const;
    const EntryLevels* findEntry(int colonyIndex, std::int64_t id) const;
    const EntryLevels* referenceNear(int colonyIndex, QCPAxisRect* rect, double x) const;
    void moveCursor(QMouseEvent* event);
    void heatPressed(QMouseEvent* event);
    void heatWheel(QWheelEvent* event);
    void heatMoved(QMouseEvent* event);
    void trendsMoved(QMouseEvent* event);
    void trendsClicked(QMouseEvent* event);
    void heatClicked(QMouseEvent* event);
    void placeLegend(QCustomPlot* plot);
    void fitLegend(QCustomPlot* plot);
    void keepTimeAxis(QCPAxis* axis);
    void keepValueAxis(QCPAxis* axis, QCPRange* limits);
    void timeChanged(QCPAxis* axis);
    // The time range shown in ms; none while it is the whole period.
    std::optional<std::pair<std::int64_t, std::int64_t>> shownDetail() const;
    void timeSettled();
    void showCoarse();
    void showPeriodDates();
    QSharedPointer<QCPAxisTicker> timeTicker() const;
    void periodRange(std::int64_t* fromMs, std::int64_t* toMs) const;
    void showStatus(const QString& text);
    void askExportCsv(journal::CsvLayout layout);
    void askSavePlot(QCustomPlot* plot, const QString& name);

    std::string location_;
    std::unique_ptr<JournalReader> reader_;
    bool inFlight_ = false;          // a request the journal has not answered yet
    bool reloadWanted_ = false;      // the selection or the period changed since the last reload
    bool readOnce_ = false;          // the last answer was no failure
    bool troubleShown_ = false;      // the status says the journal fails or does not answer
    std::vector<std::string> asked_; // the colonies of the reload under way
    std::uint64_t dataVersion_ = 0, askedVersion_ = 0; // reloads applied; at the request
    std::string description_;
    QString wanted_; // the colony to select once the journal lists it
    Period period_ = Period::All;
    QDate from_, to_;
    bool decibels_ = true;
    std::vector<Band> bands_ = DefaultBands();
    // The bands the entries held were read with: the trends show these until
    // the entries are read again with bands_.
    std::vector<Band> shownBands_ = bands_;

    std::vector<ColonyData> data_;
    std::vector<std::int64_t> seen_; // the ids in data_, ascending (a year's: 3 MB, not 15)
    std::int64_t lastId_ = 0;
    std::vector<std::pair<int, std::int64_t>> picked_; // colony index, entry id
    std::vector<HeatGrid> grids_; // one per colony, as the journal summed them up
    // The period's grids while grids_ holds a zoom's, to go back to without reading.
    std::vector<HeatGrid> coarse_;
    std::optional<std::pair<std::int64_t, std::int64_t>> range_; // the period as read
    // The time range whose heat maps are shown or asked for; none: the period's.
    std::optional<std::pair<std::int64_t, std::int64_t>> zoom_;
    bool zoomWanted_ = false;
    int detailRequests_ = 0;
    QTimer* settle_ = nullptr;   // the time range shown must rest before it is read
    QTimer* widen_ = nullptr;    // so must a heat map made wider
    bool trendsThinned_ = false; // some series hold fewer points than entries (see drawTrends)
    QCPRange trendsDrawnFor_;    // the time the trends were last drawn for
    std::size_t keptLevels_ = seams::KeptLevels ? seams::KeptLevels() : kKeptLevels;
    std::vector<std::pair<std::string, std::int64_t>> levelsWanted_; // colony, time of an entry
    std::vector<QCPColorMap*> maps_;
    CursorReading cursor_;
    // What a drag or the wheel may reach: the period, each map's recorded
    // frequencies, the spectra's bins; and each map's first view.
    QCPRange timeLimits_;
    std::vector<QCPRange> heatLimits_;
    std::vector<QCPRange> heatViews_;
    QCPRange spectraLimits_;
    bool linkingTime_ = false;

    QTreeWidget* colonies_ = nullptr;
    // The selection's colony events in the period; a click picks the entries
    // an event rests on.
    QListWidget* events_ = nullptr;
    std::vector<journal::Event> eventList_;
    void showEvents();
    void eventClicked(int row);
    QComboBox* periodBox_ = nullptr;
    QDateEdit* fromEdit_ = nullptr;
    QDateEdit* toEdit_ = nullptr;
    QLineEdit* bandsEdit_ = nullptr;
    QCheckBox* decibelBox_ = nullptr;
    QLabel* cursorLabel_ = nullptr;
    QLabel* heatLabel_ = nullptr;
    QLabel* trendsLabel_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notice_ = nullptr;
    QCustomPlot* heat_ = nullptr;
    QCustomPlot* spectra_ = nullptr;
    QCustomPlot* trends_ = nullptr;
    QCPColorScale* scale_ = nullptr;
    QTimer* timer_ = nullptr;
    QTimer* silence_ = nullptr; // the journal takes too long to answer
    bool updatingList_ = false;
    bool followsScreen_ = false;
    QPointF pressedAt_, trendsPressedAt_;
};

} // namespace journalwindow
