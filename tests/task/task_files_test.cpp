#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "geo/tile_math.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "task/md_task.h"
#include "task_fixture.h"

namespace tessellon {
namespace {

using test::SampleTask;

std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// The log with its "Now time is:" lines reduced to the label, so whole logs
// can be compared.
std::string LogWithoutTimes(const std::string& path) {
    std::string text;
    for (std::string line : ReadTextLines(path)) {
        if (line.rfind("Now time is:", 0) == 0) {
            EXPECT_GT(line.size(), 12u) << "no date and time after the label";
            line = "Now time is:";
        }
        text += line + "\r\n";
    }
    return text;
}

std::string ThreadSlotLines() {
    std::string text;
    for (int i = 1; i <= 8; ++i) {
        text += ThreadSlotKey(i, 'X') + "=\r\n";
        text += ThreadSlotKey(i, 'Y') + "=\r\n";
    }
    return text;
}

// The sample task's project file up to its THREADS section, with the
// task's MapsType and worker count.
std::string SampleProjectHead(int mapsType, int threadCount) {
    return Lines({"[MapsType]",
                  "MapsType=" + std::to_string(mapsType),
                  "",
                  "[AREA]",
                  "LeftLongitude=116.3",
                  "RightLongitude=116.5",
                  "TopLatitude=40",
                  "BottomLatitude=39.8",
                  "",
                  "Left_Longitude_download=116.279296875",
                  "Right_Longitude_download=116.54296875",
                  "Top_Latitude_download=40.0107871404655",
                  "Bottom_Latitude_download=39.7747694852955",
                  "",
                  "[Zoom]",
                  "Zoom=13",
                  "",
                  "[XY]",
                  "MinX=6742",
                  "MinY=3101",
                  "MaxX=6747",
                  "MaxY=3107",
                  "",
                  "[THREADS]",
                  "ThreadCount=" + std::to_string(threadCount)}) +
           ThreadSlotLines() + "\r\n";
}

void WriteAll(const MDTask& t) {
    t.WriteTaskFiles({});
}

TEST_F(SampleTask, WritesTheProjectFileWithEmptyPositionsForAllEightSlots) {
    params.ThreadCount = 3;  // lowered for a small task: still eight slots
    Create().WriteProjectFile();
    EXPECT_EQ(ReadFileBytes(dir.File("newtask.tsln")), SampleProjectHead(3, 3));
}

// A source task's project file is a built-in one's with MapsType 5 and the
// source's keys, as they were at the start, in a SOURCE section at the end,
// which saving the workers' positions leaves in place.
TEST_F(SampleTask, ASourceTaskKeepsItsSourceInTheProjectFile) {
    params.MapsType = kMapsTypeSource;
    params.ThreadCount = 2;
    params.Source = TileSource::Read(
        "Topo", {{"Url", "https://tiles.example/{z}/{x}/{y}.png"}, {"Headers", "X-Api-Key: k1"}},
        "5.23");
    const MDTask& t = Create();
    t.WriteProjectFile();
    const std::string sourceSection =
        Lines({"[SOURCE]", "Name=Topo", "Url=https://tiles.example/{z}/{x}/{y}.png",
               "Subdomains=", "Format=png", "MinZoom=1", "MaxZoom=19", "Workers=2", "PauseMs=1000",
               "UserAgent=Tessellon/5.23", "Referer=", "Headers=X-Api-Key: k1",
               "Attribution=", "Insecure=0", ""});
    const std::string written = ReadFileBytes(t.ProjectFileName());
    EXPECT_EQ(written, SampleProjectHead(5, 2) + sourceSection);
    EXPECT_EQ(t.Project().Read().Source(), params.Source->Keys());

    t.Project().WriteSlots({{1, 'X', 6742}, {1, 'Y', 3101}});
    const std::string saved = ReadFileBytes(t.ProjectFileName());
    EXPECT_NE(saved.find("\r\nT1X=6742\r\nT1Y=3101\r\n"), std::string::npos);
    EXPECT_EQ(saved.substr(saved.size() - sourceSection.size()), sourceSection);
}

TEST_F(SampleTask, ProjectFileNumbersUseTheGeneralFormat) {
    params.LeftLongitude = 116;
    params.RightLongitude = 151.2093;
    params.TopLatitude = -33.8688;
    params.BottomLatitude = -33.9;
    Create().WriteProjectFile();
    const std::string text = ReadFileBytes(dir.File("newtask.tsln"));
    EXPECT_NE(text.find("\r\nLeftLongitude=116\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nTopLatitude=-33.8688\r\n"), std::string::npos);
}

TEST_F(SampleTask, TheTileListHasAHeaderAndOneLinePerTileColumnByColumn) {
    const MDTask& t = Create();
    t.WriteTileList();
    const std::vector<std::string> lines = ReadTextLines(t.ListFileName);
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(
        lines[0],
        "ImageFileName    Left_Edge_Longitude    Right_Edge_Longitude   Top_Edge_Latitude      "
        "Bottom_Edge_Latitude");
    EXPECT_EQ(
        lines[1],
        "yn_6742_3101_13.png:   116.27929687500000   116.32324218750000    40.01078714046551    "
        "39.97712009843962");
    EXPECT_EQ(
        lines[2],
        "yn_6742_3102_13.png:   116.27929687500000   116.32324218750000    39.97712009843962    "
        "39.94343646197422");
    // Every line, against the edges formatted one by one.
    std::size_t i = 1;
    for (std::int32_t x = t.MinX; x <= t.MaxX; ++x) {
        for (std::int32_t y = t.MinY; y <= t.MaxY; ++y, ++i) {
            char expected[256];
            std::snprintf(expected, sizeof expected, "%s: %20.14f %20.14f %20.14f %20.14f",
                          t.GetTileFileName({t.Params->Zoom, x, y}).c_str(),
                          TileXToLongitude(x, 13), TileXToLongitude(x + 1, 13),
                          TileYToLatitude(y, 13), TileYToLatitude(y + 1, 13));
            ASSERT_EQ(lines[i], expected);
        }
    }
    EXPECT_EQ(ReadFileBytes(t.ListFileName).substr(ReadFileBytes(t.ListFileName).size() - 2),
              "\r\n");
}

TEST_F(SampleTask, ATaskOfOneTileHasATileListOfTwoLines) {
    params.RightLongitude = params.LeftLongitude;
    params.BottomLatitude = params.TopLatitude;
    const MDTask& t = Create();
    t.WriteTileList();
    EXPECT_EQ(ReadTextLines(t.ListFileName).size(), 2u);
}

TEST_F(SampleTask, TheLogHeadWithoutProxyGoesFromTheMapTypeStraightToTheInput) {
    const MDTask& t = Create();
    t.WriteLogHeader();
    EXPECT_EQ(
        LogWithoutTimes(t.LogFileName),
        Lines({"Project: " + dir.Path() + "newtask.tsln",
               "Now time is:",
               "",
               "[MapsType]",
               "MapsType=3",
               "",
               "Left Longitude  input= 116.3",
               "Right Longitude input= 116.5",
               "Top Latitude    input= 40",
               "Bottom Latitude input= 39.8",
               "",
               "MinX = 6742",
               "MinY = 3101",
               "MaxX = 6747",
               "MaxY = 3107",
               "",
               "Left Longitude  download=116.279296875",
               "Right Longitude download=116.54296875",
               "Top Latitude    download=40.0107871404655",
               "Bottom Latitude download=39.7747694852955",
               "",
               "All images' scope information are saved to " + dir.Path() + "newtask_list.txt",
               "",
               "Total count of images would be downloaded: 42",
               "",
               "Download threads count: 8",
               "",
               "Zoom level: 13",
               "",
               "path: " + dir.Path(),
               "",
               "Start downloading...",
               "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~"}));
}

TEST_F(SampleTask, TheLogHeadNamesTheProxyButNeverShowsItsPassword) {
    params.UseProxy = true;
    params.ProxyServer = "proxy.local";
    params.ProxyPort = "3128";
    params.ProxyUsername = "anna";
    params.ProxyPassword = "s3cret";
    const MDTask& t = Create();
    t.WriteLogHeader();
    const std::string log = ReadFileBytes(t.LogFileName);
    EXPECT_NE(log.find("MapsType=3\r\n\r\nUsing Proxy:\r\nProxy Server:proxy.local\r\n"
                       "Proxy Port:3128\r\nProxyUsername:anna\r\nProxyPassword:********\r\n\r\n"
                       "Left Longitude  input= 116.3\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);

    params.ProxyPassword.clear();
    Create().WriteLogHeader();
    EXPECT_NE(ReadFileBytes(task->LogFileName).find("\r\nProxyPassword:\r\n\r\n"),
              std::string::npos);
}

// The log head of a source task names the source and its template; a
// header that may carry a credential and the password of the URL's user
// stay out of it.
TEST_F(SampleTask, TheLogHeadNamesTheSourceAndMasksItsSecrets) {
    params.MapsType = kMapsTypeSource;
    params.Source = TileSource::Read(
        "Topo",
        {{"Url", "https://anna:pw9@tiles.example/{z}/{x}/{y}.png?key=abc"},
         {"Headers", "Authorization: Bearer t0k|X-Api-Key: k1|x-auth-TOKEN: t2|Accept: image/png"}},
        "1");
    const MDTask& t = Create();
    t.WriteLogHeader();
    const std::string log = ReadFileBytes(t.LogFileName);
    EXPECT_NE(log.find("MapsType=5\r\n\r\n"
                       "Source: Topo\r\n"
                       "Url: https://anna:********@tiles.example/{z}/{x}/{y}.png?key=abc\r\n"
                       "Header: Authorization: ********\r\n"
                       "Header: X-Api-Key: ********\r\n"
                       "Header: x-auth-TOKEN: ********\r\n"
                       "Header: Accept: image/png\r\n\r\n"
                       "Left Longitude  input= 116.3\r\n"),
              std::string::npos)
        << log;
    for (const char* secret : {"pw9", "t0k", "k1", "t2"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(SampleTask, ANewTaskReplacesTheFilesOfAnEarlierTaskOfTheSameName) {
    WriteFileAtomic(dir.File("newtask.tsln"), "[THREADS]\r\nT1X=6745\r\n");
    WriteFileAtomic(dir.File("newtask_log.txt"), "old log\r\n");
    WriteFileAtomic(dir.File("newtask_failed.ftl"), "/x/y.png|http://h/u\r\n");
    WriteFileAtomic(dir.File("newtask_list.txt"), "old list\r\n");
    WriteAll(Create());
    EXPECT_EQ(ReadFileBytes(dir.File("newtask_failed.ftl")), "");
    EXPECT_EQ(ReadTextLines(dir.File("newtask.tsln"))[25], "T1X=");
    EXPECT_EQ(ReadTextLines(dir.File("newtask_log.txt"))[0],
              "Project: " + dir.File("newtask.tsln"));
    EXPECT_EQ(ReadTextLines(dir.File("newtask_list.txt")).size(), 43u);
}

TEST_F(SampleTask, AContinuedTaskKeepsItsFilesAndOnlyExtendsItsLog) {
    WriteAll(Create());
    WriteFileAtomic(dir.File("newtask_failed.ftl"), "/x/y.png|http://h/u\r\n");
    IniFile(dir.File("newtask.tsln")).WriteInteger("THREADS", "T3X", 6745);
    const std::string project = ReadFileBytes(dir.File("newtask.tsln"));
    const std::string list = ReadFileBytes(dir.File("newtask_list.txt"));
    const std::string log =
        ReadFileBytes(dir.File("newtask_log.txt")) + "T1:seq=8,yn_6743_3101_13.png OK\r\n";
    WriteFileAtomic(dir.File("newtask_log.txt"), log);

    params.ContinueTask = true;
    WriteAll(Create());
    EXPECT_EQ(ReadFileBytes(dir.File("newtask.tsln")), project);
    EXPECT_EQ(ReadFileBytes(dir.File("newtask_list.txt")), list);
    EXPECT_EQ(ReadFileBytes(dir.File("newtask_failed.ftl")), "/x/y.png|http://h/u\r\n");
    const std::string continued = ReadFileBytes(dir.File("newtask_log.txt"));
    ASSERT_EQ(continued.substr(0, log.size()), log);
    const std::vector<std::string> added = SplitTextLines(continued.substr(log.size()));
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], "--------------------------------------------");
    EXPECT_EQ(added[1], "Log continue...");
    EXPECT_EQ(added[2].substr(0, 12), "Now time is:");
    EXPECT_GT(added[2].size(), 12u);
}

// A continued task whose log or failed-tile list is gone gets them anew, the
// log with the head a new task's log has.
TEST_F(SampleTask, AContinuedTaskMakesALostLogOrFailedListAnew) {
    WriteAll(Create());
    const std::string head = LogWithoutTimes(dir.File("newtask_log.txt"));
    std::remove(dir.File("newtask_log.txt").c_str());
    std::remove(dir.File("newtask_failed.ftl").c_str());
    params.ContinueTask = true;
    WriteAll(Create());
    EXPECT_EQ(LogWithoutTimes(dir.File("newtask_log.txt")), head);
    EXPECT_EQ(ReadFileBytes(dir.File("newtask_failed.ftl")), "");
}

// Called off at any point, a start leaves no project file, so the next start
// takes the task as a new one; the project of the task it replaces is gone
// before the first file of the new one is written.
// Above a million tiles the list would hold up the first request: the start
// leaves it to be written beside the download, and writes the rest.
TEST_F(SampleTask, AStartLeavesTheListOfAHugeTaskToBeWrittenBesideTheDownload) {
    const TaskParameters sample = params;
    params.LeftLongitude = 100;
    params.RightLongitude = 120;
    params.TopLatitude = 50;
    params.BottomLatitude = 30;
    params.Zoom = params.ZoomTo = 15;
    const MDTask huge(&params, messages);
    ASSERT_GT(huge.TotalCount, kTileListAtStartLimit);
    EXPECT_TRUE(huge.TileListWrittenBeside());
    WriteAll(huge);
    EXPECT_FALSE(FileExists(huge.ListFileName));
    EXPECT_TRUE(FileExists(huge.ProjectFileName()));
    EXPECT_TRUE(FileExists(huge.LogFileName));

    params = sample;
    const MDTask small(&params, messages);
    EXPECT_FALSE(small.TileListWrittenBeside());
}

TEST_F(SampleTask, AStartCalledOffAtAnyPointLeavesNoProjectFile) {
    int checks = 0;
    WriteAll(Create());
    Create().WriteTaskFiles([&] {
        ++checks;
        return false;
    });
    ASSERT_GT(checks, 4);  // between the four files and along the list
    for (int stopAt = 1; stopAt <= checks; ++stopAt) {
        WriteFileAtomic(dir.File("newtask.tsln"), "[MapsType]\r\nMapsType=3\r\n");
        int asked = 0;
        EXPECT_THROW(Create().WriteTaskFiles([&] { return ++asked == stopAt; }), EStartCancelled)
            << stopAt;
        EXPECT_FALSE(FileExists(dir.File("newtask.tsln"))) << stopAt;
    }
    WriteAll(Create());
    EXPECT_EQ(ReadFileBytes(dir.File("newtask.tsln")), SampleProjectHead(kMapsTypeMap, 8));
}

// Temporary files of the task's four files that a killed writer left are
// removed at the next start; those of a writer still running, of other
// tasks and of other names stay.
TEST_F(SampleTask, AStartRemovesTheTemporaryFilesAKilledStartLeft) {
    const std::vector<std::string> orphans = {"newtask.tsln.tmp5", "newtask_list.txt.tmp17",
                                              "newtask_log.txt.tmp999", "newtask_failed.ftl.tmp0"};
    const std::vector<std::string> kept = {"newtask_list.txt.tmp3", "other_list.txt.tmp5",
                                           "newtask_list.txt.tmp12x", "newtask_list.txt.tmp",
                                           "newtask_list.txt.tmp1000"};
    for (const std::string& name : orphans) {
        WriteFileAtomic(dir.File(name), "part");
    }
    for (const std::string& name : kept) {
        WriteFileAtomic(dir.File(name), "part");
    }
    // A live writer holds its temporary file open, and locked.
    const int live = ::open(dir.File(kept[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
    WriteAll(Create());
    for (const std::string& name : orphans) {
        EXPECT_FALSE(FileExists(dir.File(name))) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_TRUE(FileExists(dir.File(name))) << name;
    }
    ::close(live);
}

// A task of several zooms is one task: its tile list runs through every zoom
// from the lowest in the order the workers take the tiles, its project keeps
// the lowest zoom's keys and adds its cover, and its log names the zooms.
TEST_F(SampleTask, ATaskOfSeveralZoomsListsEveryZoomInOrderAndKeepsItsCover) {
    params.ZoomTo = 15;
    const MDTask& t = Create();
    t.WriteTaskFiles({});
    const std::vector<std::string> lines = ReadTextLines(t.ListFileName);
    ASSERT_EQ(static_cast<std::int64_t>(lines.size()), t.TotalCount + 1);
    std::int64_t count = 0;
    for (int zoom = 13; zoom <= 15; ++zoom) {
        count += CoveringTiles({116.3, 116.5, 40, 39.8}, zoom).Count();
    }
    EXPECT_EQ(t.TotalCount, count);
    for (std::int64_t seq = 1; seq <= t.TotalCount; ++seq) {
        const TileId tile = t.Cover.At(seq);
        ASSERT_EQ(lines[static_cast<std::size_t>(seq)].rfind(t.GetTileFileName(tile) + ": ", 0), 0u)
            << seq;
    }
    const std::string project = ReadFileBytes(t.ProjectFileName());
    EXPECT_NE(project.find("[Zoom]\r\nZoom=13\r\n"), std::string::npos);
    EXPECT_NE(project.find("MinX=6742\r\n"), std::string::npos);
    EXPECT_NE(project.find("[COVER]\r\nZoomFrom=13\r\nZoomTo=15\r\nCount=" + std::to_string(count) +
                           "\r\n\r\n"),
              std::string::npos)
        << project;
    EXPECT_EQ(t.Project().Read().Cover(),
              (ProjectCover{.ZoomFrom = 13, .ZoomTo = 15, .Area = "", .Count = count}));
    const std::vector<std::string> log = ReadTextLines(t.LogFileName);
    EXPECT_NE(std::find(log.begin(), log.end(), "Zoom level: 13-15"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Total count of images would be downloaded: " + std::to_string(count)),
              log.end());
}

// A shaped task keeps a copy of its area beside the project, written before
// the project, and lists only the tiles of the shape.
TEST_F(SampleTask, AShapedTaskKeepsItsAreaAndListsOnlyItsTiles) {
    // A triangle over the sample area's west half.
    params.Shape =
        TaskShape{{{{{{116.3, 40.0}, {116.4, 40.0}, {116.3, 39.8}}, {}}}}, "{\"copy\": 1}\n", 250};
    const MDTask& t = Create();
    t.WriteTaskFiles({});
    EXPECT_EQ(ReadFileBytes(t.AreaFileName), "{\"copy\": 1}\n");
    EXPECT_EQ(t.AreaFileName, dir.File("newtask_area.geojson"));
    EXPECT_LT(t.TotalCount, 42);
    EXPECT_EQ(static_cast<std::int64_t>(ReadTextLines(t.ListFileName).size()), t.TotalCount + 1);
    const std::optional<ProjectCover> cover = t.Project().Read().Cover();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->Area, "newtask_area.geojson");
    EXPECT_EQ(cover->BufferMetres, 250);
    EXPECT_EQ(cover->Count, t.TotalCount);
    const std::vector<std::string> log = ReadTextLines(t.LogFileName);
    EXPECT_NE(std::find(log.begin(), log.end(), "Area: " + t.AreaFileName), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Buffer: 250 m"), log.end());

    // Called off before the project: the copy may stay, the project does not
    // come.
    std::remove(t.ProjectFileName().c_str());
    int asked = 0;
    EXPECT_THROW(t.WriteTaskFiles([&] { return ++asked > 4; }), EStartCancelled);
    EXPECT_FALSE(FileExists(t.ProjectFileName()));
}

}  // namespace
}  // namespace tessellon
