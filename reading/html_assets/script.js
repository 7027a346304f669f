// The script of an mbxorder HTML export: sorting and search on a mail file's list pages, over
// every row of the mail file (rows.js) and, when asked, each message's text (text.js); the arrow
// keys step between messages. The pages work without it, but for sorting and search. Text from the
// mail files only ever goes into the page as text (textContent), never as markup.
(function () {
  "use strict";

  var PAGE_ROWS = 500;
  // The fields of a row of rows.js.
  var N = 0, MOMENT = 1, SHOWN = 2, RECEIVED = 3, PARTY = 4, SUBJECT = 5;

  function element(name, className, text) {
    var node = document.createElement(name);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function link(href, text, className) {
    var a = element("a", className, text);
    a.href = href;
    return a;
  }

  function List(table, rows) {
    this.table = table;
    this.body = table.tBodies[0];
    this.rows = rows;
    this.form = document.querySelector("form.search");
    this.input = this.form.elements.q;
    this.textBox = this.form.elements.text;
    this.status = this.form.querySelector("output");
    this.key = null;  // file order
    this.descending = false;
    this.page = 0;
    this.haystacks = null;  // the lower-case party and subject of each row
    this.texts = null;      // the lower-case text of each message, once loaded
    this.pager = element("nav", "pages script-pages");
    this.pager.setAttribute("aria-label", "result pages");
    this.pager.hidden = true;
    table.parentNode.insertBefore(this.pager, table.nextSibling);
  }

  List.prototype.start = function () {
    var self = this;
    this.form.hidden = false;
    this.form.addEventListener("submit", function (event) { event.preventDefault(); });
    var timer = null;
    this.input.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(function () { self.page = 0; self.show(); }, self.rows.length > 5000 ? 150 : 0);
    });
    this.textBox.addEventListener("change", function () {
      if (self.textBox.checked && !self.texts) {
        self.loadTexts();
      } else {
        self.page = 0;
        self.show();
      }
    });
    var headers = this.table.tHead.rows[0].cells;
    for (var i = 0; i < headers.length; i++) {
      (function (th) {
        var button = element("button", "", th.textContent);
        button.type = "button";
        th.textContent = "";
        th.appendChild(button);
        button.addEventListener("click", function () { self.sortBy(th.getAttribute("data-key")); });
      })(headers[i]);
    }
  };

  List.prototype.loadTexts = function () {
    var self = this;
    this.status.textContent = "loading the text\u2026";
    var script = element("script");
    script.src = "text.js";
    script.onload = function () {
      var texts = window.mbxText || [];
      self.texts = new Array(texts.length);
      for (var i = 0; i < texts.length; i++) self.texts[i] = texts[i].toLowerCase();
      window.mbxText = null;
      self.page = 0;
      self.show();
    };
    script.onerror = function () {
      self.status.textContent = "the text could not be loaded";
      self.textBox.checked = false;
    };
    document.head.appendChild(script);
  };

  List.prototype.sortBy = function (key) {
    if (this.key === key) {
      this.descending = !this.descending;
    } else {
      this.key = key;
      this.descending = false;
    }
    var headers = this.table.tHead.rows[0].cells;
    for (var i = 0; i < headers.length; i++) {
      var th = headers[i];
      if (th.getAttribute("data-key") === key) {
        th.setAttribute("aria-sort", this.descending ? "descending" : "ascending");
      } else {
        th.removeAttribute("aria-sort");
      }
    }
    this.page = 0;
    this.show();
  };

  // The rows that match every word of the search, in the order asked for.
  List.prototype.view = function () {
    var words = this.input.value.toLowerCase().split(/\s+/).filter(Boolean);
    var rows = this.rows, texts = this.textBox.checked ? this.texts : null, result = [], i, j;
    if (words.length && !this.haystacks) {
      this.haystacks = new Array(rows.length);
      for (i = 0; i < rows.length; i++) this.haystacks[i] = (rows[i][PARTY] + "\n" + rows[i][SUBJECT]).toLowerCase();
    }
    for (i = 0; i < rows.length; i++) {
      var match = true;
      for (j = 0; j < words.length && match; j++) {
        match = this.haystacks[i].indexOf(words[j]) >= 0 || (texts !== null && texts[i] !== undefined &&
                                                             texts[i].indexOf(words[j]) >= 0);
      }
      if (match) result.push(rows[i]);
    }
    if (this.key !== null) {
      var field = {n: N, date: MOMENT, dir: RECEIVED, party: PARTY, subject: SUBJECT}[this.key];
      var text = field === PARTY || field === SUBJECT, order = this.descending ? -1 : 1;
      var keyed = result.map(function (row) {
        return {row: row, key: text ? row[field].toLowerCase() : row[field]};
      });
      keyed.sort(function (a, b) {
        if (a.key < b.key) return -order;
        if (a.key > b.key) return order;
        return (a.row[N] - b.row[N]) * order;
      });
      result = keyed.map(function (k) { return k.row; });
    }
    return result;
  };

  List.prototype.show = function () {
    var rows = this.view(), pages = Math.max(1, Math.ceil(rows.length / PAGE_ROWS));
    if (this.page >= pages) this.page = pages - 1;
    var first = this.page * PAGE_ROWS, shown = rows.slice(first, first + PAGE_ROWS);
    var body = document.createElement("tbody");
    for (var i = 0; i < shown.length; i++) body.appendChild(this.rowOf(shown[i]));
    this.table.replaceChild(body, this.body);
    this.body = body;
    var count = rows.length === this.rows.length ? rows.length + " messages"
                                                 : rows.length + " of " + this.rows.length + " messages";
    if (pages > 1) count += ", " + (first + 1) + "\u2013" + (first + shown.length);
    this.status.textContent = count;
    var statics = document.querySelectorAll("nav.pages:not(.script-pages)");
    for (i = 0; i < statics.length; i++) statics[i].hidden = true;
    this.showPager(pages);
  };

  List.prototype.rowOf = function (row) {
    var tr = element("tr"), href = row[N] + ".html";
    tr.id = "m" + row[N];
    var n = element("td", "n");
    n.appendChild(link(href, String(row[N])));
    tr.appendChild(n);
    tr.appendChild(element("td", "date", row[SHOWN]));
    tr.appendChild(element("td", "dir", row[RECEIVED] ? "\u53D7" : "\u9001"));
    tr.appendChild(element("td", "party", row[PARTY]));
    var subject = element("td", "subject");
    var a = link(href, row[SUBJECT]);
    if (!row[SUBJECT]) a.appendChild(element("span", "none", "(no subject)"));
    subject.appendChild(a);
    tr.appendChild(subject);
    return tr;
  };

  List.prototype.showPager = function (pages) {
    var self = this;
    this.pager.textContent = "";
    this.pager.hidden = pages < 2;
    function step(label, page) {
      var button = element("button", "", label);
      button.type = "button";
      button.addEventListener("click", function () { self.page = page; self.show(); });
      self.pager.appendChild(button);
    }
    if (this.page > 0) step("\u2190 Previous", this.page - 1);
    this.pager.appendChild(element("span", "", "page " + (this.page + 1) + " of " + pages));
    if (this.page + 1 < pages) step("Next \u2192", this.page + 1);
  };

  // On a message: the left and right arrow keys go to the message before and after.
  function stepWithArrows() {
    document.addEventListener("keydown", function (event) {
      if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
      var rel = event.key === "ArrowLeft" ? "prev" : event.key === "ArrowRight" ? "next" : null;
      var target = rel && document.querySelector("nav.bar a[rel=" + rel + "]");
      if (target) window.location.href = target.href;
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    var table = document.querySelector("table.messages");
    if (table && window.mbxRows) new List(table, window.mbxRows).start();
    if (document.body.classList.contains("message")) stepWithArrows();
  });
})();
