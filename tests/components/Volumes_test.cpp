// The drive selector: which volumes are offered, how each reads, and choosing one.
#include "TestTree.h"

#include "components/TApplication.h"
#include "components/TDirectoryListBox.h"
#include "components/TDriveComboBox.h"
#include "components/TFileListBox.h"
#include "components/Volumes.h"

#include <QTest>

#include <algorithm>

using namespace components;
using testtree::ModalBoxCloser;
using testtree::TempTree;

// Checks the drive selector at two levels. Tables of made-up volumes go straight into the
// functions that filter, order and word them, while the widgets are linked and run over temporary
// directories, so that a choice in the combo can be followed to the directory list and on to the
// file list. Cases that need a fixed set of volumes must install a source before they construct
// the combo. That source is static, so cleanup takes it out again. The metatype declaration lets
// the test tables carry a DriveKind column.
Q_DECLARE_METATYPE(components::DriveKind)

namespace {

// Links the selector to the directory list and that to the file list, as the window does; shows the lists.
void ShowLinked(TDriveComboBox& combo, TDirectoryListBox& list, TFileListBox& files) {
    // Both links are in place before either list is shown, so any change of directory from then on
    // has its whole path from selector to file list.
    combo.SetDirList(&list);
    list.SetFileList(&files);
    list.show();
    files.show();
}

// Leaves usable at the struct's own default; a case that wants a volume skipped clears it on the
// result.
VolumeInfo Volume(rtl::Path mountPoint, std::string type, std::string label = {}, std::string device = "/dev/sda1",
                  bool removable = false) {
    VolumeInfo volume;
    volume.mountPoint = std::move(mountPoint);
    volume.fileSystemType = std::move(type);
    volume.label = std::move(label);
    volume.device = std::move(device);
    volume.removable = removable;
    return volume;
}

} // namespace

// QtTest finds the private slots through the meta-object. A slot ending in _data fills the table
// for the slot of the same name, which then runs once per row. Because the class is declared in a
// .cpp, its generated code has to be included at the end of the file.
class tst_Volumes : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, failed ones included. The installed lambdas
    // capture a local TempTree by reference, so one left behind would be called by the next combo
    // after its tree is gone.
    void cleanup() { TDriveComboBox::SetVolumeSource(nullptr); }
    void pseudoFileSystems_data();
    void pseudoFileSystems();
    void entryText_data();
    void entryText();
    void entriesOrderedAndOnePerMountPoint();
    void volumeHolding_data();
    void volumeHolding();
    void realVolumesOfferTheRootAndNoPseudoFileSystem();
    void choosingAVolume_data();
    void choosingAVolume();
    void choosingAVolumeThatCannotBeOpened();
    void startsOnTheVolumeOfTheCurrentDirectory_data();
    void startsOnTheVolumeOfTheCurrentDirectory();
};

// clang-format off
void tst_Volumes::pseudoFileSystems_data() {
    // Column names and types must match the QFETCH lines of the test slot exactly; a mismatch
    // shows only at run time.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("pseudo");
    for (const char* type : {"proc", "sysfs", "devpts", "swap", "rpc_pipefs", "usbfs", "binfmt_misc", "devtmpfs",
                             "cgroup", "cgroup2", "securityfs", "pstore", "bpf", "tracefs", "debugfs", "configfs",
                             "fusectl", "mqueue", "hugetlbfs", "autofs"}) {
        // The mount point is a neutral one, so the verdict rests on the type alone.
        QTest::newRow(type) << type << "/x" << true;
    }
    // User files live on these; tmpfs among them, since /tmp and /dev/shm are often tmpfs.
    for (const char* type : {"ext4", "xfs", "btrfs", "vfat", "exfat", "ntfs3", "tmpfs", "nfs4", "fuse.sshfs"}) {
        // fuse.sshfs is kept although fusectl above is dropped, so matching on the prefix "fuse"
        // would not do.
        QTest::newRow(type) << type << "/x" << false;
    }
    // For overlay the mount point decides: inside a container the root itself is an overlay and
    // has to be offered, while merged layers mounted elsewhere are left out.
    QTest::newRow("overlay as the root") << "overlay" << "/" << false;
    QTest::newRow("overlay elsewhere") << "overlay" << "/var/lib/docker/overlay2/x/merged" << true;
}
// clang-format on

void tst_Volumes::pseudoFileSystems() {
    QFETCH(QString, type);
    QFETCH(QString, mountPoint);
    QFETCH(bool, pseudo);
    QCOMPARE(IsPseudoFileSystem(type.toStdString(), mountPoint.toStdString()), pseudo);
}

// clang-format off
void tst_Volumes::entryText_data() {
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("removable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<components::DriveKind>("kind");
    // Only the label is put in lower case; the mount point keeps its spelling, as the
    // /media/me/CARD row shows.
    QTest::newRow("label in lower case") << "/" << "ext4" << "SYSTEM Disk" << "/dev/sda1" << false << "/ [system disk]"
                                         << DriveKind::Fixed;
    // An empty label still leaves its brackets, so a fixed volume can be told from a removable one
    // by its text.
    QTest::newRow("no label") << "/home" << "xfs" << "" << "/dev/sda2" << false << "/home []" << DriveKind::Fixed;
    QTest::newRow("tmpfs") << "/tmp" << "tmpfs" << "" << "tmpfs" << false << "/tmp []" << DriveKind::Fixed;
    QTest::newRow("network source in lower case")
        << "/mnt/share" << "cifs" << "" << "//FileServer/Share" << false << "/mnt/share //fileserver/share"
        << DriveKind::Network;
    // The label "x" is ignored: a network volume shows its source instead, in lower case and
    // without brackets.
    QTest::newRow("nfs") << "/net" << "nfs4" << "x" << "Host:/Export" << false << "/net host:/export"
                         << DriveKind::Network;
    // A removable volume shows its mount point alone, even when it has a label.
    QTest::newRow("flagged removable") << "/mnt/stick" << "vfat" << "STICK" << "/dev/sdb1" << true << "/mnt/stick"
                                       << DriveKind::Removable;
    // The removable flag is false here; the place of the mount point is enough to make the kind
    // Removable.
    QTest::newRow("under /media") << "/media/me/CARD" << "exfat" << "CARD" << "/dev/sdc1" << false
                                  << "/media/me/CARD" << DriveKind::Removable;
    QTest::newRow("under /run/media") << "/run/media/me/CD" << "iso9660" << "CD" << "/dev/sr0" << false
                                      << "/run/media/me/CD" << DriveKind::Removable;
}
// clang-format on

void tst_Volumes::entryText() {
    QFETCH(QString, mountPoint);
    QFETCH(QString, type);
    QFETCH(QString, label);
    QFETCH(QString, device);
    QFETCH(bool, removable);
    QFETCH(QString, text);
    QFETCH(components::DriveKind, kind);
    const auto entries = DriveEntries(
        {Volume(mountPoint.toStdString(), type.toStdString(), label.toStdString(), device.toStdString(), removable)});
    // QCOMPARE leaves the function when it fails, so entries[0] below is read only when there is
    // one.
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(entries[0].text), text);
    QCOMPARE(entries[0].kind, kind);
    QCOMPARE(entries[0].root, mountPoint.toStdString());
}

// Ten volumes go in and four entries come out. /proc, /sys and /dev fall to their types,
// /run/user/1000 to its path (tmpfs itself is kept at /dev/shm), one volume to its usable flag,
// and the two /srv mounts become one entry.
void tst_Volumes::entriesOrderedAndOnePerMountPoint() {
    VolumeInfo unusable = Volume("/mnt/caf\xef\xbf\xbd", "ext4");
    // ext4 is a type that is otherwise offered, so this volume has to be dropped for the flag.
    unusable.usable = false;
    const auto entries = DriveEntries({
        Volume("/srv", "ext4", "A"),
        Volume("/", "ext4", "ROOT"),
        Volume("/proc", "proc"),
        Volume("/sys", "sysfs"),
        Volume("/run/user/1000", "tmpfs"),
        Volume("/dev", "devtmpfs"),
        Volume("/dev/shm", "tmpfs"),
        // Mounted over the first /srv: it is what the path now shows.
        Volume("/srv", "xfs", "B"),
        unusable,
        Volume("/boot", "vfat", "EFI"),
    });
    QStringList texts;
    for (const auto& entry : entries) texts << QString::fromStdString(entry.text);
    // Comparing the whole list at once covers order, duplicates and missing entries together.
    QCOMPARE(texts, QStringList({"/ [root]", "/boot [efi]", "/dev/shm []", "/srv [b]"}));
}

// clang-format off
void tst_Volumes::volumeHolding_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");
    QTest::newRow("root itself") << "/" << "/";
    QTest::newRow("under the root") << "/usr/lib" << "/";
    QTest::newRow("a mount point") << "/home" << "/home";
    QTest::newRow("below a mount point") << "/home/me/a" << "/home";
    // The path lies below "/", "/home" and "/home/me/usb"; the longest of them is the answer.
    QTest::newRow("deepest mount wins") << "/home/me/usb/x" << "/home/me/usb";
    // "/homework" begins with "/home", but the next byte is not a separator, so only the root
    // holds it.
    QTest::newRow("shared prefix is not containment") << "/homework" << "/";
}
// clang-format on

void tst_Volumes::volumeHolding() {
    QFETCH(QString, path);
    QFETCH(QString, volume);
    const std::vector<rtl::Path> mountPoints = {"/", "/home", "/home/me/usb", "/proc"};
    QCOMPARE(QString::fromStdString(VolumeHolding(path.toStdString(), mountPoints)), volume);
}

void tst_Volumes::realVolumesOfferTheRootAndNoPseudoFileSystem() {
    // No source is installed, so the combo reads the mounts of the machine running the test, and
    // the checks keep to what should hold on any of them.
    TDriveComboBox combo;
    const auto mountPoints = combo.MountPoints();
    QVERIFY(std::find(mountPoints.begin(), mountPoints.end(), "/") != mountPoints.end());
    for (const auto& mountPoint : mountPoints) {
        QVERIFY2(mountPoint != "/proc" && !mountPoint.starts_with("/sys"), mountPoint.c_str());
    }
    // One row per mount point: this is what lets a combo index be used as an index into
    // MountPoints().
    QCOMPARE(combo.count(), static_cast<int>(mountPoints.size()));
    QVERIFY(!combo.isEditable());
    // It starts on the volume of the directory the program runs in, when that volume is offered.
    if (!combo.SelectedDrive().empty()) {
        QCOMPARE(combo.SelectedDrive(), VolumeHolding(rtl::GetCurrentDir(), mountPoints));
        QCOMPARE(combo.MountPoints()[static_cast<std::size_t>(combo.currentIndex())], combo.SelectedDrive());
    }
}

void tst_Volumes::choosingAVolume_data() {
    QTest::addColumn<QString>("startIn");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QString>("opened");
    // Entries in order: "/", <tree>/vol1, <tree>/vol2.
    QTest::newRow("another volume opens its mount point") << "vol1/sub" << 2 << "vol2";
    // vol1 already holds vol1/sub, so the lists stay there and do not jump up to vol1.
    QTest::newRow("the same volume changes nothing") << "vol1/sub" << 1 << "vol1/sub";
    // The root also lies above vol1/sub, but the deepest mount holds it, so choosing "/" counts as
    // a change of volume.
    QTest::newRow("the root from a volume mounted below it") << "vol1/sub" << 0 << "/";
}

void tst_Volumes::choosingAVolume() {
    QFETCH(QString, startIn);
    QFETCH(int, choose);
    QFETCH(QString, opened);
    TempTree tree;
    testtree::MakeDirectory(tree / "vol1/sub");
    testtree::MakeDirectory(tree / "vol2");
    testtree::MakeFile(tree / "vol2/in-vol2");
    TDriveComboBox::SetVolumeSource([&] {
        return std::vector<VolumeInfo>{Volume("/", "ext4"), Volume(tree / "vol1", "ext4", "ONE"),
                                       Volume(tree / "vol2", "ext4", "TWO")};
    });
    // Constructed after the source is set, because the combo fills its entries on construction.
    TDriveComboBox combo;
    TDirectoryListBox list;
    TFileListBox files;
    ShowLinked(combo, list, files);
    list.SetOpenedDirectory(tree / startIn.toStdString());

    combo.ChooseDrive(choose);
    QCOMPARE(combo.currentIndex(), choose);
    QCOMPARE(combo.SelectedDrive(), combo.MountPoints()[static_cast<std::size_t>(choose)]);
    // "/" means the real root; joined to the tree it would name a path inside it.
    const rtl::Path expected = opened == "/" ? rtl::Path("/") : tree / opened.toStdString();
    QCOMPARE(list.OpenedDirectory(), expected);
    QCOMPARE(files.ListedDirectory(), expected);
    QCOMPARE(list.EntryPath(list.CurrentEntry()), expected);
}

void tst_Volumes::choosingAVolumeThatCannotBeOpened() {
    TempTree tree;
    testtree::MakeDirectory(tree / "vol1/a");
    testtree::MakeFile(tree / "vol1/file");
    TDriveComboBox::SetVolumeSource([&] {
        // "gone" is offered but never created, so entry 0 can be chosen and yet not entered.
        return std::vector<VolumeInfo>{Volume(tree / "gone", "ext4"), Volume(tree / "vol1", "ext4")};
    });
    TDriveComboBox combo;
    TDirectoryListBox list;
    TFileListBox files;
    ShowLinked(combo, list, files);
    list.SetOpenedDirectory(tree / "vol1");
    const int rows = list.model()->rowCount();

    // Must be alive before the choice: the modal box blocks inside ChooseDrive, and only the
    // closer's timer, running in the box's own event loop, presses OK.
    ModalBoxCloser closer;
    combo.ChooseDrive(0);
    // One box exactly: the failed change is not reported a second time by the linked lists.
    QCOMPARE(closer.Seen().count, 1);
    QCOMPARE(closer.Seen().text, QStringLiteral("ﾌｧｲﾙが見つかりません."));
    // The selector shows the chosen entry; the lists keep their directory and content.
    QCOMPARE(combo.currentIndex(), 0);
    QCOMPARE(list.OpenedDirectory(), tree / "vol1");
    QCOMPARE(list.model()->rowCount(), rows);
    QCOMPARE(files.ListedDirectory(), tree / "vol1");
    QCOMPARE(files.Names(), std::vector<rtl::Path>{"file"});
}

void tst_Volumes::startsOnTheVolumeOfTheCurrentDirectory_data() {
    QTest::addColumn<QString>("startIn");
    QTest::addColumn<int>("selected");
    QTest::newRow("an offered volume") << "vol1/sub" << 1;
    QTest::newRow("the root") << "" << 0;
    // "/" is offered and lies above this path too, but the volume that really holds it is left
    // out, so nothing is selected.
    QTest::newRow("a volume left out") << "pseudo/x" << -1;
}

void tst_Volumes::startsOnTheVolumeOfTheCurrentDirectory() {
    QFETCH(QString, startIn);
    QFETCH(int, selected);
    TempTree tree;
    testtree::MakeDirectory(tree / "vol1/sub");
    testtree::MakeDirectory(tree / "pseudo/x");
    TDriveComboBox::SetVolumeSource([&] {
        return std::vector<VolumeInfo>{Volume("/", "ext4"), Volume(tree / "vol1", "ext4"),
                                       Volume(tree / "pseudo", "proc")};
    });
    // Set before the combo exists, since the starting entry is picked on construction. TempTree
    // puts the old directory back.
    rtl::SetCurrentDir(startIn.isEmpty() ? tree.Root() : tree / startIn.toStdString());
    TDriveComboBox combo;
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.currentIndex(), selected);
    // With nothing selected the drive is an empty path; the condition also keeps -1 from being
    // turned into a huge index.
    QCOMPARE(combo.SelectedDrive(),
             selected < 0 ? rtl::Path() : combo.MountPoints()[static_cast<std::size_t>(selected)]);
}

// The application object has to exist before any widget and outlive the tests. qExec's result
// becomes the exit code, nonzero when something failed.
int main(int argc, char** argv) {
    TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("ZORVANTディレクトリプログラム"));
    tst_Volumes test;
    return QTest::qExec(&test, argc, argv);
}

#include "Volumes_test.moc"
