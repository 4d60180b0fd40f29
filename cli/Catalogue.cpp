// The command line's catalogue: every text it writes, in English and in Japanese, one row each.
#include "cli/Catalogue.h"

#include "cli/Platform.h"
#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"

#include <cstdlib>
#include <iterator>
#include <utility>

namespace cli {

namespace {

struct Row {
    Msg id;
    const char* english;
    const char* japanese; // UTF-8; shown in the system's encoding
};

// In the order of Msg: Text checks each row's id against its place.
constexpr Row Rows[] = {
    {Msg::TryHelp, "Try '%1 --help' for more information.", "詳しくは '%1 --help' を見てください。"},
    {Msg::UnknownOption, "unknown option %1", "%1 というオプションはありません"},
    {Msg::AmbiguousOption, "option %1 is ambiguous: %2", "オプション %1 はどれとも決まりません: %2"},
    {Msg::TakesNoValue, "option '%1' takes no value", "オプション '%1' は値を取りません"},
    {Msg::NeedsValue, "option '%1' needs a value", "オプション '%1' には値が要ります"},
    {Msg::PolicyValues, "--on-conflict takes stop, skip, number or path, not %1",
     "--on-conflict には stop、skip、number、path のどれかを指定します (%1 ではなく)"},
    {Msg::JobsValues, "--jobs takes a number from 0 to 16, not %1",
     "--jobs には 0 から 16 までの数を指定します (%1 ではなく)"},
    {Msg::SeparatorHoldsDelimiter, "--path-separator may not hold a path separator",
     "--path-separator にパスの区切り文字は使えません"},
    {Msg::JournalNeedsName, "--journal needs a file name", "--journal にはファイル名が要ります"},
    {Msg::ResumeAppends, "--resume appends to the journal it reads; --journal is not taken",
     "--resume は読んだジャーナルに追記します。--journal は指定できません"},
    {Msg::OneJournal, "only one --journal is taken", "--journal は一つだけ指定できます"},
    {Msg::ResumeNeedsName, "--resume needs a file name", "--resume にはファイル名が要ります"},
    {Msg::OneResume, "only one --resume is taken", "--resume は一つだけ指定できます"},
    {Msg::OneUndo, "only one --undo is taken", "--undo は一つだけ指定できます"},
    {Msg::TwoModes, "--undo and --resume are two modes; only one is taken",
     "--undo と --resume は別の動作です。どちらか一つだけ指定できます"},
    {Msg::ResumeTakesNoOperands, "--resume takes SOURCE and DESTINATION from the journal; none is taken on the line",
     "--resume は SOURCE と DESTINATION をジャーナルから取ります。コマンド行には指定できません"},
    {Msg::ResumeHasNoDryRun, "--resume has no --dry-run", "--resume に --dry-run はありません"},
    {Msg::UndoTakesOneFile, "--undo takes one journal FILE, and no SOURCE or DESTINATION",
     "--undo はジャーナルの FILE を一つだけ取り、SOURCE と DESTINATION は取りません"},
    {Msg::UndoNeedsName, "--undo needs a file name", "--undo にはファイル名が要ります"},
    {Msg::UndoWritesItsJournal, "--undo writes to the journal it reads; --journal is not taken",
     "--undo は読んだジャーナルに書き込みます。--journal は指定できません"},
    {Msg::UndoTakesNoPolicy, "--undo puts every entry back under its own name; --on-conflict is not taken",
     "--undo はどの項目も元の名前で戻します。--on-conflict は指定できません"},
    {Msg::SourceAndDestinationNeeded, "SOURCE and DESTINATION are needed", "SOURCE と DESTINATION が要ります"},
    {Msg::OnlySourceAndDestination, "only SOURCE and DESTINATION are taken",
     "指定できるのは SOURCE と DESTINATION だけです"},
    {Msg::DryRunWritesNoJournal, "--dry-run writes no journal", "--dry-run はジャーナルを書きません"},
    {Msg::NullIsForDryRun, "--null is for the lists of --dry-run and --verbose",
     "--null は --dry-run と --verbose の一覧のためのものです"},
    {Msg::SeparatorIsForPath, "--path-separator is for --on-conflict=path",
     "--path-separator は --on-conflict=path のためのものです"},
    {Msg::VerboseAndQuiet, "--verbose and --quiet ask for opposites; only one is taken",
     "--verbose と --quiet は逆のことです。どちらか一つだけ指定できます"},
    {Msg::RoleSource, "SOURCE", "SOURCE"},
    {Msg::RoleDestination, "DESTINATION", "DESTINATION"},
    {Msg::RoleJournalSource, "the journal's SOURCE", "ジャーナルの SOURCE"},
    {Msg::RoleJournalDestination, "the journal's DESTINATION", "ジャーナルの DESTINATION"},
    {Msg::Labelled, "%1 '%2'", "%1 '%2'"},
    {Msg::JournalLabel, "journal '%1'", "ジャーナル '%1'"},
    {Msg::IsEmpty, "%1 is empty", "%1 が空です"},
    {Msg::CurrentDirectoryUnreadable, "%1: the current directory cannot be read",
     "%1: カレントディレクトリを読めません"},
    {Msg::PathTooLong, "%1: the path is too long", "%1: パスが長すぎます"},
    {Msg::NoSuchDirectory, "%1: no such directory", "%1: そのようなディレクトリはありません"},
    {Msg::NotADirectory, "%1: not a directory", "%1: ディレクトリではありません"},
    {Msg::CannotBeResolved, "%1: cannot be resolved", "%1: たどれません"},
    {Msg::WithCause, "%1: %2", "%1: %2"},
    {Msg::JournalDirectoryMissing, "%1: its directory cannot be found", "%1: そのディレクトリが見つかりません"},
    {Msg::JournalInsideSource, "%1 lies inside SOURCE, which the run empties",
     "%1 は SOURCE の中にあります。SOURCE は実行で空になります"},
    {Msg::JournalDamagedNotResumed, "%1, %2; nothing was resumed", "%1、%2。何も再開していません"},
    {Msg::JournalHeaderOnlyResume, "%1 ends inside its header: its run moved nothing; run it anew with --journal",
     "%1 はヘッダーの途中で終わっています。その実行は何も移動していません。--journal で実行し直してください"},
    {Msg::LeadsElsewhere, "%1 '%2' leads to '%3' now, not to the directory the run walked",
     "%1 '%2' は今は '%3' を指しています。実行がたどったディレクトリではありません"},
    {Msg::Interrupted, "interrupted; the files moved so far stay moved",
     "中断しました。ここまでに移動したファイルはそのままです"},
    {Msg::StoppedAtOnce, "stopped at once; a file copied to another filesystem may stay beside its source, never lost",
     "すぐに止めました。別のファイルシステムへコピーしたファイルが元のファイルと並んで残ることがありますが、失われては"
     "いません"},
    {Msg::StoppedAtOnceResume,
     "stopped at once; zorvant-flatten --resume %1 finishes the copies that stay beside their sources",
     "すぐに止めました。元のファイルと並んで残ったコピーは zorvant-flatten --resume %1 が片付けます"},
    {Msg::StoppedAtOnceDry, "stopped at once; nothing was changed", "すぐに止めました。何も変えていません"},
    {Msg::SkippedNameTaken, "skipped, its name is taken: %1", "名前が使われているため飛ばしました: %1"},
    {Msg::CompletedPassedOver, "completed, but %1 passed over; what they hold stays where it is",
     "終わりましたが、%1を飛ばしました。その中身は元の場所にあります"},
    {Msg::CompletedOnePassedOver, "completed, but 1 directory was passed over; what it holds stays where it is",
     "終わりましたが、1 個のディレクトリを飛ばしました。その中身は元の場所にあります"},
    {Msg::SourceUnsearchable, "%1 cannot be read: nothing was moved", "%1 を読めません。何も移動していません"},
    {Msg::NameTakenFor, "%1: the name of %2, which stays where it is",
     "%1: %2 の名前です。その項目は元の場所に残ります"},
    {Msg::JournalStoppedRun, "%1; the run stopped there, and --resume or --undo finds every entry moved by its intent",
     "%1。そこで止めました。移動した項目はどれも --resume か --undo がその意図の記録から見つけます"},
    {Msg::OutOfMemory, "out of memory", "メモリが足りません"},
    {Msg::OutputUnwritable, "standard output cannot be written: %1", "標準出力に書き込めません: %1"},
    {Msg::Settled, "%1 the interrupted run left unfinished settled", "中断された実行がやり残した%1を片付けました"},
    {Msg::NotResumed, "the run was not resumed", "実行を再開しませんでした"},
    {Msg::RunSummary, "moved %1, copied %2 across filesystems, passed over %3, in %4",
     "%1を移動、ファイルシステムをまたいで %2 をコピー、%3を飛ばしました、%4"},
    {Msg::Seconds, "%1 s", "%1 秒"},
    {Msg::ProgressMoved, "moved %1", "%1を移動"},
    {Msg::ProgressCopied, ", copied %1 across filesystems", "、ファイルシステムをまたいで %1 をコピー"},
    {Msg::PassedOver, "passed over '%1', which cannot be searched: %2", "'%1' は検索できないため飛ばしました: %2"},
    {Msg::MetadataDropped, "the destination cannot hold the files' %1; the moved files go without them",
     "移動先はファイルの%1を保てません。移動したファイルはそれを持たずに移ります"},
    {Msg::OwnerNotPermitted,
     "the moved files that belonged to another user or group now belong to you: only root can give a file to "
     "others",
     "ほかのユーザーやグループのものだったファイルは、移動してあなたのものになりました。ファイルをほかの人のものに"
     "できるのは root だけです"},
    {Msg::MetadataOwner, "owner and group", "所有者とグループ"},
    {Msg::MetadataMode, "permission bits", "アクセス権"},
    {Msg::MetadataTimes, "times", "時刻"},
    {Msg::MetadataExtendedAttributes, "extended attributes", "拡張属性"},
    {Msg::MetadataAccessControl, "access control lists", "アクセス制御リスト"},
    {Msg::ListSeparator, ", ", "、"},
    {Msg::DestinationInsideSource,
     "the destination lies inside the source (or is it): the entries already in it stay as they are",
     "移動先が移動元の中にある (または同じ) ため、そこにすでにある項目はそのまま残ります"},
    {Msg::Conflict, "conflict: %1 (%2): %3", "衝突: %1 (%2): %3"},
    {Msg::TakenByEarlierEntry, "its name is taken by an earlier entry of this run",
     "その名前はこの実行の先の項目が使います"},
    {Msg::TakenInDestination, "its name is taken in the destination", "その名前は移動先で使われています"},
    {Msg::CannotBeCopiedAcross, "it cannot be copied to another filesystem",
     "別のファイルシステムへはコピーできません"},
    {Msg::DestinationUnwritable, "the destination cannot be written", "移動先に書き込めません"},
    {Msg::DestinationTooLittleRoom, "the destination has too little free space", "移動先の空きが足りません"},
    {Msg::NameUnstorable, "the destination's filesystem cannot store its name",
     "移動先のファイルシステムはその名前を持てません"},
    {Msg::InUseByRun, "%1 is in use by another run, %2 (process %3); nothing was done",
     "%1 は別の実行 %2 (プロセス %3) が使っています。何もしていません"},
    {Msg::InUseByAnotherRun, "%1 is in use by another run; nothing was done",
     "%1 は別の実行が使っています。何もしていません"},
    {Msg::SourceDirectoryUnwritable, "its directory cannot be written", "その項目のディレクトリに書き込めません"},
    {Msg::SourceDirectoryOwnersOnly, "its directory has the sticky bit: only an entry's owner may take it out",
     "そのディレクトリにはスティッキービットがあり、持ち主しか項目を出せません"},
    {Msg::DirectoryUnwritable, "it is a directory that cannot be written", "書き込めないディレクトリです"},
    {Msg::LinksRefused, "the destination's filesystem takes no symbolic link",
     "移動先のファイルシステムはシンボリックリンクを持てません"},
    {Msg::NameTooLong, "Windows cannot hold this name: it is longer than 255 characters",
     "Windows はこの名前を持てません: 255 文字を超えています"},
    {Msg::NameOfADevice,
     "Windows cannot hold this name: it is reserved for a device (CON, PRN, AUX, NUL, COM1, LPT1 and "
     "the like, with any extension)",
     "Windows はこの名前を持てません: デバイスの名前です (CON、PRN、AUX、NUL、COM1、LPT1 など。拡張子が付いても同じ)"},
    {Msg::NameEndsInDotOrBlank, "Windows cannot hold this name: it ends in a dot or a space",
     "Windows はこの名前を持てません: 末尾がピリオドか空白です"},
    {Msg::NameHoldsReservedCharacter,
     "Windows cannot hold this name: it holds one of < > : \" / \\ | ? * or a control character",
     "Windows はこの名前を持てません: < > : \" / \\ | ? * か制御文字を含みます"},
    {Msg::DrySkipped, "skipped, %1: %2", "飛ばします、%1: %2"},
    {Msg::CopiedIntoDirectory, "copied into the directory %1, its source stays: %2",
     "ディレクトリ %1 の中へコピーされ、元は残ります: %2"},
    {Msg::LinkWillNotResolve, "warning: the link %1 holds '%2', which will not resolve from the destination",
     "警告: リンク %1 の中身 '%2' は移動先からはたどれません"},
    {Msg::WouldBePassedOver, "%1 would be passed over", "%1が飛ばされます"},
    {Msg::RunWouldStop,
     "a run would stop at %1, after moving %2, with:", "実行は %2を移動したあと %1 で止まり、次のように表示します:"},
    {Msg::DrySummary, "dry run: %1 would be moved, %2 to copy across filesystems%3, %4 passed over, in %5",
     "予行: %1が移動され、そのうち %2 がファイルシステムをまたいでコピーされます%3。%4が飛ばされます、%5"},
    {Msg::DestinationFree, " (the destination has %1 free)", " (移動先の空きは %1)"},
    {Msg::DestinationTooLittle, " (the destination has %1 free: too little)", " (移動先の空きは %1 で、足りません)"},
    {Msg::JournalDamagedNotUndone, "%1, %2; nothing was undone", "%1、%2。何も元に戻していません"},
    {Msg::JournalHeaderOnlyUndo, "%1 ends inside its header: its run moved nothing, and there is nothing to undo",
     "%1 はヘッダーの途中で終わっています。その実行は何も移動しておらず、戻すものはありません"},
    {Msg::LeftNotTheMovedFile, "left as it is, not the file that was moved: %1 (from %2)",
     "移動したファイルではないのでそのままにしました: %1 (元は %2)"},
    {Msg::UndoStopped, "the undo stopped; %1 put back stay put back, in %2",
     "元に戻すのを止めました。戻した%1はそのままです、%2"},
    {Msg::PutBack, "put back %1%2, in %3", "%1を元に戻しました%2、%3"},
    {Msg::WouldPutBack, "an undo would put back %1%2, in %3", "元に戻すと%1が戻ります%2、%3"},
    {Msg::LeftWhereTheyStand, "; %1 left where they stand", "。%1はそのままです"},
    {Msg::ChangedWhileResumed, "'%1' changed while the run was taken up again; it is left as it is",
     "'%1' は再開の間に変わりました。そのままにします"},
    {Msg::CannotBeRemoved, "'%1' cannot be removed: %2", "'%1' を削除できません: %2"},
    {Msg::CannotBeCompared, "'%1' cannot be compared with '%2': %3", "'%1' を '%2' と比べられません: %3"},
    {Msg::CannotBeMadeDurable, "'%1' cannot be made durable: %2", "'%1' を確実に書き込めません: %2"},
    {Msg::NotACopy,
     "'%1' stands where '%2' was to go, and it is not a copy of it; it is left as it is: move it out of the "
     "way, then resume again",
     "'%2' の移動先に '%1' があり、そのコピーではありません。そのままにします。どけてから再開し直してください"},
    {Msg::NotACopyUnreadable,
     "'%1' stands where '%2' was to go, and it is not a copy of it that can be read (%3); it is left as it "
     "is: move it out of the way, then resume again",
     "'%2' の移動先に '%1' があり、読めるそのコピーではありません (%3)。そのままにします。どけてから再開し直して"
     "ください"},
    // What a user needs at the prompt; the long explanations and the journal's format are in the manual.
    {Msg::Help,
     "Usage: zorvant-flatten [OPTIONS] [--] SOURCE DESTINATION\n"
     "       zorvant-flatten --undo [--dry-run] FILE\n"
     "       zorvant-flatten --resume FILE [--on-conflict=POLICY]\n"
     "Move every file anywhere beneath SOURCE straight into DESTINATION; the\n"
     "emptied sub-directories stay behind. A move is a rename, else a copy that\n"
     "never replaces a file. The first entry that cannot be moved stops the run.\n"
     "\n"
     "      --dry-run            touch nothing: list each entry that would move as\n"
     "                           SOURCE<TAB>DESTINATION, then say where a run stops\n"
     "                           (names in UTF-8 to a pipe or file, on Windows too)\n"
     "  -0, --null               with --dry-run or -v: names as they are, NUL-ended\n"
     "      --on-conflict=POLICY for a name taken in DESTINATION: stop (default),\n"
     "                           skip, number (\"name (2).ext\") or path (its path\n"
     "                           below SOURCE as its name: \"dir_sub_name.ext\")\n"
     "      --path-separator=SEP what joins the parts for path (default \"_\")\n"
     "      --journal=FILE       record every move in FILE, a new file not in SOURCE\n"
     "      --undo FILE          move every entry the journal FILE records back\n"
     "      --resume FILE        finish the interrupted run the journal FILE records\n"
     "      --jobs=N             moving to another filesystem, copy small files ahead\n"
     "                           on N threads (default 2; 0: each as it is moved)\n"
     "  -v, --verbose            name each move: SOURCE -> DESTINATION\n"
     "  -q, --quiet              print only errors\n"
     "  -h, --help               show this help and exit\n"
     "      --version            show the version and exit\n"
     "A long option or a POLICY may be shortened to any beginning no other shares.\n"
     "\n"
     "%2"
     "\n"
     "Exit status: 0 every entry moved; 1 stopped by an error; 2 usage error,\n"
     "nothing touched; 3 completed, but directories were passed over or entries\n"
     "left where they were; 128+N ended by signal N.\n"
     "\n"
     "Read more: %1\n",
     "使い方: zorvant-flatten [OPTIONS] [--] SOURCE DESTINATION\n"
     "        zorvant-flatten --undo [--dry-run] FILE\n"
     "        zorvant-flatten --resume FILE [--on-conflict=POLICY]\n"
     "SOURCE の下にあるすべてのファイルを DESTINATION の直下へ移動します。空に\n"
     "なったサブディレクトリは残ります。移動は名前の変更で、それができなければ\n"
     "既存のファイルを置き換えないコピーです。移動できない項目で実行は止まります。\n"
     "\n"
     "      --dry-run            何も変えずに、移動する項目を SOURCE<TAB>DESTINATION\n"
     "                           の形で一覧し、実行が止まる所を示す\n"
     "                           (パイプやファイルへは Windows でも UTF-8 で出力)\n"
     "  -0, --null               --dry-run と -v で、名前をそのまま NUL で区切る\n"
     "      --on-conflict=POLICY DESTINATION で名前が使われているとき: stop (既定)、\n"
     "                           skip、number (\"name (2).ext\")、path (SOURCE から\n"
     "                           のパスを名前にする: \"dir_sub_name.ext\")\n"
     "      --path-separator=SEP path でパスの部分をつなぐ文字 (既定 \"_\")\n"
     "      --journal=FILE       すべての移動を新しい FILE に記録 (SOURCE の外に)\n"
     "      --undo FILE          ジャーナル FILE が記録する項目をすべて元に戻す\n"
     "      --resume FILE        ジャーナル FILE が記録する、中断した実行を終える\n"
     "      --jobs=N             別のファイルシステムへ移すとき、小さなファイルを\n"
     "                           N 個のスレッドで先にコピー (既定 2、0 でしない)\n"
     "  -v, --verbose            移動ごとに SOURCE -> DESTINATION を表示\n"
     "  -q, --quiet              エラーだけを表示\n"
     "  -h, --help               このヘルプを表示して終了\n"
     "      --version            バージョンを表示して終了\n"
     "長いオプションと POLICY は、ほかと区別できる限り、先頭だけに短くできます。\n"
     "\n"
     "%2"
     "\n"
     "終了ステータス: 0 すべて移動; 1 エラーで停止; 2 使い方の誤り (何も変えて\n"
     "いない); 3 終わったが、飛ばしたディレクトリか残した項目がある; 128+N\n"
     "シグナル N で終了。\n"
     "\n"
     "詳しくは: %1\n"},
    // What the walk does with some directories, as each system marks them (the help's %2).
    {Msg::HelpDirectoriesPosix,
     "A hidden directory (its name begins with \".\", as .git) and a directory\n"
     "without its owner's write bit are moved whole, and links are moved as links:\n"
     "such a directory is often a program's own store, whose files belong together.\n"
     "It stops the run where it would have to be copied (to another filesystem),\n"
     "and a read-only one does too, unless root moves it.\n"
     "On a stick without hard links (exFAT through FUSE) a copy is written under\n"
     "its final name: after a crash, only --resume of a --journal run knows a\n"
     "partial one for its own, removes it and copies again.\n",
     "隠しディレクトリ (名前が \".\" で始まるもの、.git など) と、所有者の書き込み\n"
     "権のないディレクトリは丸ごと移動し、リンクはリンクとして移動します。そうした\n"
     "ディレクトリの多くはプログラムの保管場所で、中のファイルは一組だからです。\n"
     "コピーが要る所 (別のファイルシステム) ではそれで実行が止まり、読み取り専用の\n"
     "ものは root 以外では同じファイルシステムでも止まります。\n"
     "ハードリンクのないメモリ (FUSE の exFAT) では、コピーは最終の名前に直接\n"
     "書かれます。異常終了で残った途中のファイルを自分のものと見分けて消し、\n"
     "コピーし直せるのは、--journal で実行したものの --resume だけです。\n"},
    {Msg::HelpDirectoriesWindows,
     "A directory with any attribute of its own (hidden, read-only, system,\n"
     "archive, compressed, a junction, ...) is moved whole: such a directory is\n"
     "often a program's own store, whose files belong together. It stops the run\n"
     "where it would have to be copied (to another drive).\n"
     "--jobs changes nothing here: each file is copied as it is moved.\n",
     "属性 (隠し、読み取り専用、システム、アーカイブ、圧縮、ジャンクションなど) を\n"
     "持つディレクトリは丸ごと移動します。そうしたディレクトリの多くはプログラムの\n"
     "保管場所で、中のファイルは一組だからです。コピーが要る所 (別のドライブ) では\n"
     "それで実行が止まります。\n"
     "--jobs はここでは何も変えません。ファイルは移動のたびにコピーします。\n"},
    {Msg::ReadmeBesideProgram, "README.txt, in the folder of zorvant-flatten.exe",
     "zorvant-flatten.exe と同じフォルダーの README.txt"},
    {Msg::JournalUnwritable, "journal '%1' cannot be written: %2", "ジャーナル '%1' に書き込めません: %2"},
    {Msg::NotProvenCopy,
     "'%1' stands where '%2' was to go, and nothing proves it this run's copy, though its bytes are the same; it "
     "is left as it is: move it out of the way, then resume again",
     "'%2' の移動先に '%1' "
     "があり、中身は同じですが、この実行のコピーだという証拠がありません。そのままにします。どけてから"
     "再開し直してください"},
    {Msg::NotProvenLeft, "'%1' stands where '%2' was to go, and nothing proves it this run's copy; it is left as it is",
     "'%2' の移動先に '%1' がありますが、この実行のコピーだという証拠がありません。そのままにします"},
    {Msg::JournalLineTooLong, "'%1' is not moved: its journal record would be longer than %2 bytes",
     "'%1' は移動しません: ジャーナルの記録が %2 バイトを超えます"},
    {Msg::SetAsideNotPutBack, "'%1', the source '%2' set aside, cannot be put back under its name: %3",
     "'%1' (脇によけた移動元 '%2') を元の名前に戻せません: %3"},
    {Msg::NotARegularFile, "not a regular file", "通常のファイルではありません"},
    {Msg::PolicyKept, "%1 records --on-conflict=%2, which a resume keeps; give none, or that one",
     "%1 には --on-conflict=%2 が記録されており、再開でもそれを使います。指定しないか、同じものを指定してください"},
    {Msg::PolicyKeptWithSeparator,
     "%1 records --on-conflict=%2 --path-separator='%3', which a resume keeps; give none, or that one",
     "%1 には --on-conflict=%2 --path-separator='%3' が記録されており、再開でもそれを使います。指定しないか、同じものを"
     "指定してください"},
    // The engine's own messages: under Japanese the engine's fixed texts stand instead of these rows'.
    {Msg::CantCreate, "cannot create file %1", nullptr},
    {Msg::CantOpen, "cannot open file %1", nullptr},
    {Msg::CantMove, "cannot move %1", nullptr},
    {Msg::InOutError, "I/O error (%1)", nullptr},
    {Msg::FileNotFound, "file not found", nullptr},
    {Msg::InvalidFilename, "invalid file name", nullptr},
    {Msg::TooManyOpenFiles, "too many open files", nullptr},
    {Msg::AccessDenied, "file access denied", nullptr},
    {Msg::EndOfFile, "read beyond end of file", nullptr},
    {Msg::DiskFull, "disk full", nullptr},
    {Msg::InvalidInput, "invalid numeric input", nullptr},
};

constexpr bool InOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i)
        if (static_cast<std::size_t>(Rows[i].id) != i) return false;
    return true;
}
static_assert(InOrder(), "the catalogue's rows must follow the order of Msg");
static_assert(std::size(Rows) == static_cast<std::size_t>(Msg::InvalidInput) + 1, "every text needs its row");

Language current = Language::English;

std::string Substitute(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        const std::size_t n = i + 1 < format.size() ? static_cast<std::size_t>(format[i + 1] - '1') : arguments.size();
        if (c == '%' && n < arguments.size()) {
            text += arguments.begin()[n];
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

} // namespace

bool LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang, Language& language) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value == nullptr || *value == '\0') continue;
        language = std::string_view(value).substr(0, 2) == "ja" ? Language::Japanese : Language::English;
        return true;
    }
    return false;
}

void ChooseLanguage() {
    Language language = Language::English;
    if (!LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"), language))
        language = SystemPrefersJapanese() ? Language::Japanese : Language::English;
    UseLanguage(language);
    FollowLocaleForSystemTexts();
}

void UseLanguage(Language language) {
    current = language;
}

Language CurrentLanguage() {
    return current;
}

std::string Text(Msg id, std::initializer_list<std::string_view> arguments) {
    const Row& row = Rows[static_cast<std::size_t>(id)];
    if (current == Language::Japanese && row.japanese != nullptr)
        return Substitute(rtl::ToSystemText(row.japanese), arguments);
    return Substitute(row.english, arguments);
}

std::string Counted(std::uint64_t count, Noun noun) {
    struct Words {
        const char* one;
        const char* many;
        const char* japanese;
    };
    static constexpr Words words[] = {{"entry", "entries", "個の項目"},
                                      {"directory", "directories", "個のディレクトリ"},
                                      {"directory was", "directories were", "個のディレクトリ"},
                                      {"file", "files", "個のファイル"}};
    const Words& w = words[static_cast<std::size_t>(noun)];
    if (current == Language::Japanese) return std::to_string(count) + " " + rtl::ToSystemText(w.japanese);
    return std::to_string(count) + " " + (count == 1 ? w.one : w.many);
}

std::string EngineMessage(int templateId, const std::string& path) {
    if (current == Language::Japanese) {
        if (templateId == FmxUtils::SCantMoveId) return rtl::FormatPath(FmxUtils::SCantMove, path);
        return rtl::FormatPath(rtl::LoadStr(templateId), path);
    }
    switch (templateId) {
    case rtl::SFCreateError: return Text(Msg::CantCreate, {path});
    case rtl::SFOpenError: return Text(Msg::CantOpen, {path});
    case FmxUtils::SCantMoveId: return Text(Msg::CantMove, {path});
    default: return rtl::FormatPath(rtl::LoadStr(templateId), path);
    }
}

std::string EngineMessage(const rtl::Exception& error) {
    if (current == Language::Japanese) return error.Message();
    if (error.TemplateId() != 0) return EngineMessage(error.TemplateId(), error.TemplatePath());
    // The string table's input/output texts carry no template: the one the message is, or else the
    // numbered one.
    if (const auto* io = dynamic_cast<const rtl::EInOutError*>(&error)) {
        static constexpr std::pair<rtl::ResStringId, Msg> fixed[] = {{rtl::SFileNotFound, Msg::FileNotFound},
                                                                     {rtl::SInvalidFilename, Msg::InvalidFilename},
                                                                     {rtl::STooManyOpenFiles, Msg::TooManyOpenFiles},
                                                                     {rtl::SAccessDenied, Msg::AccessDenied},
                                                                     {rtl::SEndOfFile, Msg::EndOfFile},
                                                                     {rtl::SDiskFull, Msg::DiskFull},
                                                                     {rtl::SInvalidInput, Msg::InvalidInput}};
        for (const auto& [id, text] : fixed)
            if (error.Message() == rtl::LoadStr(id)) return Text(text);
        return Text(Msg::InOutError, {std::to_string(io->ErrorCode())});
    }
    return error.Message();
}

} // namespace cli
