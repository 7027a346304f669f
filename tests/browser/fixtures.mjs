// The mail the archive tests and the screenshots read: an inbox and a sent box, in Shift-JIS, with
// what each page must show of it (the decoded text, written out here by hand).
import { entry } from "./support.mjs";

const LONG = "長い行".repeat(40) + " " + "x".repeat(200);

export const inbox = [
  {
    mail: entry({
      date: "98/03/17", time: "08:15:00", party: "yamada@example", subject: "会議の件",
      body: ["山田です。", "明日の会議は十時からです。", "", "   indented, with blanks after it   ", LONG, "a\ttab", "last"],
    }),
    row: ["1", "1998-03-17 08:15:00", "受", "yamada@example", "会議の件"],
    body: "山田です。\n明日の会議は十時からです。\n\n   indented, with blanks after it   \n" + LONG + "\na\ttab\nlast\n",
  },
  {
    // A body whose first line is empty.
    mail: entry({ date: "97/12/24", time: "19:30:00", party: "suzuki@example", subject: "Merry Christmas", body: ["", "Best wishes."] }),
    row: ["2", "1997-12-24 19:30:00", "受", "suzuki@example", "Merry Christmas"],
    body: "\nBest wishes.\n",
  },
  {
    // A long subject, which must wrap in the list.
    mail: entry({ date: "98/01/05", time: "9:00", party: "to tanaka", subject: "新年のご挨拶" + "長い行".repeat(30), body: [], received: false }),
    row: ["3", "1998-01-05 09:00:00", "送", "to tanaka", "新年のご挨拶" + "長い行".repeat(30)],
    body: "",
  },
  {
    mail: entry({ date: "98/03/17", time: "08:15:00", party: "佐藤", subject: "Re: 会議の件", body: ["了解しました。"] }),
    row: ["4", "1998-03-17 08:15:00", "受", "佐藤", "Re: 会議の件"],
    body: "了解しました。\n",
  },
  {
    // A date the sort carries on, a byte that is not Shift-JIS, an LF inside a line.
    mail: entry({ date: "98/13/01", time: "25:00:00", party: "", subject: "odd {80}date", body: ["one{0a}two"] }),
    row: ["5", "1998-01-02 01:00:00*", "受", "", "odd \uFFFDdate"],
    body: "one\ntwo\n",
  },
  {
    mail: entry({ date: "E5/01/01", time: "00:00:00", party: "鈴木", subject: "", body: ["no date"] }),
    row: ["6", "E5/01/01 00:00:00?", "受", "鈴木", "(no subject)"],
    body: "no date\n",
  },
];

export const sent = [
  {
    // It answers the inbox's entry 2: the sent box has no "Merry Christmas" of its own.
    mail: entry({ date: "98/02/01", time: "12:00:00", party: "to suzuki", subject: "Re: Merry Christmas", body: ["Thanks!"], received: false }),
    row: ["1", "1998-02-01 12:00:00", "送", "to suzuki", "Re: Merry Christmas"],
    body: "Thanks!\n",
  },
  {
    mail: entry({ date: "98/01/31", time: "23:59:59", party: "to yamada", subject: "お知らせ", body: ["日本語"], received: false }),
    row: ["2", "1998-01-31 23:59:59", "送", "to yamada", "お知らせ"],
    body: "日本語\n",
  },
];

export const files = { "INBOX.ML": inbox.map((e) => e.mail), "SENT.ML": sent.map((e) => e.mail) };
