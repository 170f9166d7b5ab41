// Page automation script of the secure browser.
//
// The host registers this script for every document the window opens, ahead of the document's own
// scripts. It reports what happens in the page through the host function {{OnEvent}}, reads
// profiles, appointments, vouchers and entered lines out of the eVoucher pages, and offers the
// global functions below, which the main program calls to fill and submit the voucher forms.
//
// Mustache placeholders name every function and event; the program renders them before use, so the
// page, the host and the main program always agree on the names.
//
// Every argument is treated as data: values are assigned to form fields and compared, never
// evaluated or inserted as markup.
//
// The host accepts a report only with this run's call key, which the program renders into the
// script. The key lives in this closure alone: it is no global, and no function that the page can
// reach holds it in its source text. Frames of the page may reach the host's message channel too,
// but never this closure; and the script does nothing at all in a frame, where some web engines
// run it as well.
(function () {
if (window.top !== window) {
  return;
}

var quorvel_callKey = '{{CallKey}}';

var quorvel_gridWaitIntervalMs = 500;
var quorvel_gridWaitLimitMs = 10000;

// The most characters of a page's message passed on, the most items of a type list read and the
// longest value or text of an item taken.
var quorvel_messageLimit = 500;
var quorvel_typeLimit = 1000;
var quorvel_typeTextLimit = 200;

// The host function, taken once as the document starts, before any script of the page has run: a
// page that later puts a function of its own under the host's name never receives a report, nor
// the call key with it. (The host registers this script after binding its functions.)
var quorvel_sink = window['{{OnEvent}}'];

// Hands one page event to the host; without the host function nothing is reported.
function quorvel_report(eventType, args) {
  if (typeof quorvel_sink !== 'function') {
    return;
  }
  var answer = quorvel_sink({ eventType: eventType, arguments: args, key: quorvel_callKey });
  // The host answers with a promise that the page has no use for.
  if (answer && typeof answer.then === 'function') {
    answer.then(function () {}, function () {});
  }
}

function quorvel_first(selector) {
  return document.querySelector(selector);
}

function quorvel_text(value) {
  return value === null || value === undefined ? '' : String(value);
}

// A message of the page as text of at most quorvel_messageLimit characters; anything that is not
// text is no message.
function quorvel_message(value) {
  return typeof value === 'string' ? value.slice(0, quorvel_messageLimit) : '';
}

// The text of a list item's field: a string or a number, and not longer than the limit.
function quorvel_itemText(value) {
  var text = typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
  return text.length <= quorvel_typeTextLimit ? text : '';
}

// The items of a page combo box as {value, text}: each item's "Value" and "Text" pairs. Items
// without a value are left out; a page without the combo box has none.
function quorvel_comboTypes(combo) {
  var items = combo && Array.isArray(combo.Data) ? combo.Data : [];
  var types = [];
  for (var i = 0; i < items.length && types.length < quorvel_typeLimit; i++) {
    var pairs = Array.isArray(items[i]) ? items[i] : [];
    var type = { value: '', text: '' };
    for (var j = 0; j < pairs.length; j++) {
      var pair = pairs[j];
      if (!Array.isArray(pair)) {
        continue;
      }
      if (pair[0] === 'Value') {
        type.value = quorvel_itemText(pair[1]);
      } else if (pair[0] === 'Text') {
        type.text = quorvel_itemText(pair[1]);
      }
    }
    if (type.value !== '') {
      types.push(type);
    }
  }
  return types;
}

// Descriptions arrive as standard Base64 of their UTF-8 bytes. The browser's decoder gives one
// character per byte, so the bytes are decoded as UTF-8 afterwards; anything undecodable becomes
// the empty text.
function quorvel_decodeBase64(text) {
  if (text === null || text === undefined) {
    return '';
  }
  try {
    var binary = atob(String(text));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (error) {
    console.log('Failed to decode Base64 text: ' + String(text), error);
    return '';
  }
}

// Chooses the item of a page combo box whose "Value" pair is the code, as a click on it would.
function quorvel_selectComboValue(combo, code) {
  var items = combo.Data || [];
  var index = -1;
  for (var i = 0; i < items.length && index < 0; i++) {
    var pairs = items[i] || [];
    for (var j = 0; j < pairs.length; j++) {
      var pair = pairs[j];
      if (pair && pair[0] === 'Value' && pair[1] === code) {
        index = i;
        break;
      }
    }
  }
  if (index >= 0) {
    combo.HandleClick(undefined, window, index);
  }
}

function quorvel_click(element) {
  if (element) {
    element.click();
  }
}

function {{AddService}}(voucherType, date, serviceTypeCode, hours, rate, description) {
  var dateField = quorvel_first('input[name*=txtServiceDate]');
  var hoursField = quorvel_first('input[name*=txtServiceHours]');
  var rateField = quorvel_first('input[name*=txtServiceRate]');
  var descriptionField = quorvel_first('textarea[name*=txtServiceDescription]');
  var addButton = quorvel_first('input[id*=btnAddServiceItem]');

  if (dateField) {
    dateField.value = quorvel_text(date);
  }
  if (voucherType === 'CJA-20' || voucherType === 'CJA-30') {
    quorvel_selectComboValue(cbxServiceType, serviceTypeCode);
  }
  if (hoursField) {
    hoursField.value = quorvel_text(hours);
  }
  if ((voucherType === 'CJA-21' || voucherType === 'CJA-31') && rateField) {
    rateField.value = quorvel_text(rate);
  }
  if (descriptionField) {
    descriptionField.value = quorvel_decodeBase64(description);
  }
  quorvel_click(addButton);
}

function {{AddExpense}}(date, expenseTypeCode, total, miles, description) {
  if (total === undefined) {
    total = null;
  }
  if (miles === undefined) {
    miles = null;
  }
  var dateField = quorvel_first('input[name*=txtExpenseDate]');
  var milesField = quorvel_first('input[name*=txtTravelMiles]');
  var amountField = quorvel_first('input[name*=txtExpenseAmount]');
  var descriptionField = quorvel_first('textarea[name*=txtExpenseDescription]');
  var addButton = quorvel_first('input[id*=btnAddExpenseItem]');

  if (dateField) {
    dateField.value = quorvel_text(date);
  }
  quorvel_selectComboValue(cbxExpenseType, expenseTypeCode);
  if (miles !== null) {
    if (milesField) {
      milesField.value = quorvel_text(miles);
    }
  } else if (amountField) {
    amountField.value = quorvel_text(total);
  }
  if (descriptionField) {
    descriptionField.value = quorvel_decodeBase64(description);
  }
  quorvel_click(addButton);
}

// The period and the save are reported done only when the page's own controls were there and
// used; on any other page they are reported as errors, so the step counts as failed.
function {{SetPeriod}}(startDate, endDate) {
  var start = quorvel_first('input[name*=txtStartDate]');
  var end = quorvel_first('input[name*=txtEndDate]');
  if (!start || !end) {
    quorvel_report('{{OnError}}', { message: 'The claim period fields were not found on this page' });
    return;
  }
  start.value = quorvel_text(startDate);
  end.value = quorvel_text(endDate);
  quorvel_report('{{OnPeriodSet}}', {});
}

function {{SaveVoucher}}() {
  var button = quorvel_first('#ctl00_Content_btnSaveDraft');
  if (!button) {
    quorvel_report('{{OnError}}', { message: 'The save button was not found on this page' });
    return;
  }
  button.click();
  quorvel_report('{{OnVoucherSaved}}', {});
}

function {{ClickOn}}(selector) {
  var element = quorvel_first(selector);
  if (element) {
    element.click();
  } else {
    console.log('{{ClickOn}}: ' + String(selector) + ' not found');
  }
}

function {{GetStatus}}() {
  var location = window.location && window.location.href;
  quorvel_report('{{OnStatus}}', { location: location ? location : 'window location not found' });
}

function {{GetValueForSelector}}(selector) {
  var element = quorvel_first(selector);
  if (element) {
    quorvel_report('{{OnValueForSelector}}', { selector: selector, value: element.innerHTML });
  } else {
    quorvel_report('{{OnValueForSelector}}', { selector: selector, error: 'Not found' });
  }
}

function {{SetEmailAddress}}(email) {
  var field = document.getElementById('ucEnterEmail_txtEmailAddress');
  if (field) {
    field.value = quorvel_text(email);
  }
}

function {{GetProfiles}}() {
  var pattern = /^.*\/Pages\/Home.aspx\?selected=(.+)$/;
  var anchors = document.querySelectorAll('a.ctl00_mainmenu_1.blockmenuitem.ctl00_mainmenu_5');
  var values = [];
  for (var i = 0; i < anchors.length; i++) {
    var href = anchors[i].href;
    if (!href) {
      continue;
    }
    var match = pattern.exec(href);
    if (match) {
      values.push({ id: match[1], href: match[0], name: anchors[i].innerHTML });
    }
  }
  quorvel_report('{{OnProfiles}}', { values: values });
}

// Waits for the client control of a grid table: checked at once and then every half second, it
// ends as soon as the control exists and is loaded, or exists and the time limit has passed. While
// the table has no control at all the checks go on until the page is left.
function quorvel_waitForGridControl(table, done) {
  var started = Date.now();
  function check() {
    var control = table.control;
    if (control && (control.Loaded === true || Date.now() - started >= quorvel_gridWaitLimitMs)) {
      done(control);
      return;
    }
    setTimeout(check, quorvel_gridWaitIntervalMs);
  }
  check();
}

// Turns a grid control's table into row objects keyed by the column data fields, first letter
// lowered; cell values are passed on as they are.
function quorvel_gridRows(control) {
  var table = control.Table || {};
  var columns = table.Columns || [];
  var keys = [];
  for (var i = 0; i < columns.length; i++) {
    var field = String(columns[i].DataField);
    keys.push(field.charAt(0).toLowerCase() + field.slice(1));
  }
  var data = table.Data || [];
  var rows = [];
  for (var r = 0; r < data.length; r++) {
    var row = {};
    for (var c = 0; c < keys.length; c++) {
      row[keys[c]] = data[r][c];
    }
    rows.push(row);
  }
  return rows;
}

function {{GetAppointments}}() {
  var table = quorvel_first('table[id*=gridAppointments]');
  if (!table) {
    return;
  }
  quorvel_waitForGridControl(table, function (control) {
    quorvel_report('{{OnAppointments}}', { values: quorvel_gridRows(control) });
  });
}

function {{GetVouchers}}() {
  var table = quorvel_first('table[id*=gridVouchers]');
  if (!table) {
    return;
  }
  quorvel_waitForGridControl(table, function (control) {
    var values = quorvel_gridRows(control).filter(function (row) {
      return row.status === 'VOUCHER-ENTRY';
    });
    quorvel_report('{{OnVouchers}}', { values: values });
  });
}

// Reads every line already entered in a voucher grid, page after page, and hands them to `done`:
// one object per line with the texts of its cells (cell 4 is hours for services, miles for
// expenses). Turning a page is a server callback, so each page is read once the grid says its
// callback ended; `failed` is called when a callback fails instead.
function quorvel_readSlips(grid, fourthKey, done, failed) {
  var keys = ['CJACode', 'Date', 'Description', fourthKey, 'Rate', 'Amount'];
  var values = [];
  if (!grid) {
    done(values);
    return;
  }
  function readPage() {
    var count = grid.GetDataItemCountOnPage();
    for (var i = 0; i < count; i++) {
      var slip = {};
      for (var c = 1; c <= keys.length; c++) {
        var cell = grid.GetDataCell(i, c);
        slip[keys[c - 1]] = cell ? cell.textContent : '';
      }
      values.push(slip);
    }
  }
  var pages = typeof grid.GetPageCount === 'function' ? grid.GetPageCount() : 1;
  if (!(pages > 1) || typeof grid.GotoPage !== 'function' || !grid.EndCallback || !grid.CallbackError) {
    readPage();
    done(values);
    return;
  }
  var wanted = -1;
  function finish() {
    grid.EndCallback.RemoveHandler(onEnd);
    grid.CallbackError.RemoveHandler(onError);
  }
  function next(page) {
    if (page >= pages) {
      finish();
      done(values);
      return;
    }
    wanted = page;
    grid.GotoPage(page);
  }
  function onEnd() {
    if (wanted < 0) {
      return;
    }
    var page = wanted;
    wanted = -1;
    readPage();
    next(page + 1);
  }
  function onError() {
    finish();
    failed();
  }
  grid.EndCallback.AddHandler(onEnd);
  grid.CallbackError.AddHandler(onError);
  var current = typeof grid.GetPageIndex === 'function' ? grid.GetPageIndex() : 0;
  if (current === 0) {
    readPage();
    next(1);
  } else {
    next(0);
  }
}

// Reports the lines of a grid together with the page's list of the types those lines take, as
// the page has it when the reading ends.
function quorvel_reportSlips(grid, fourthKey, event, comboName) {
  quorvel_readSlips(
    grid,
    fourthKey,
    function (values) {
      quorvel_report(event, { values: values, types: quorvel_comboTypes(window[comboName]) });
    },
    function () {
      quorvel_report('{{OnError}}', { message: 'The lines on the voucher could not be read' });
    }
  );
}

function {{GetServiceSlips}}() {
  quorvel_reportSlips(window.dxGridServices, 'Hours', '{{OnServiceSlips}}', 'cbxServiceType');
}

function {{GetExpenseSlips}}() {
  quorvel_reportSlips(window.dxGridExpenses, 'Miles', '{{OnExpenseSlips}}', 'cbxExpenseType');
}

// Hooks the end and error of a voucher grid's server callbacks, once per grid: the hooks live as
// long as the page, and calling again on the same page changes nothing, so each answer is
// reported once.
function {{InstrumentCallback}}(slipType) {
  var grid = null;
  var addedEvent = '';
  var errorEvent = '';
  if (slipType === 'service') {
    grid = window.dxGridServices;
    addedEvent = '{{OnServiceAdded}}';
    errorEvent = '{{OnServiceError}}';
  } else if (slipType === 'expense') {
    grid = window.dxGridExpenses;
    addedEvent = '{{OnExpenseAdded}}';
    errorEvent = '{{OnExpenseError}}';
  }
  if (!grid || grid.quorvel_instrumented === true) {
    return;
  }
  grid.quorvel_instrumented = true;
  if (grid.EndCallback) {
    grid.EndCallback.AddHandler(function (sender, event) {
      quorvel_report(addedEvent, { event: event });
    });
  }
  if (grid.CallbackError) {
    grid.CallbackError.AddHandler(function (sender, event) {
      quorvel_report(errorEvent, { handled: event ? event.handled : undefined, message: event ? quorvel_message(event.message) : undefined });
    });
  }
}

function quorvel_addCloseButton() {
  if (!document.body) {
    return;
  }
  var button = document.createElement('button');
  button.id = 'quorvel-close-button';
  button.type = 'button';
  button.textContent = 'Close Secure Browser';
  var style = {
    position: 'fixed',
    top: '8px',
    right: '8px',
    'z-index': '9007199254740990',
    'padding-top': '4px',
    'padding-bottom': '4px',
    'border-radius': '8px',
    border: 'thin solid',
    background: '#0f9347',
    color: 'white',
    'font-family': 'sans-serif',
    'font-weight': '300',
    'font-size': '12px',
  };
  for (var property in style) {
    button.style.setProperty(property, style[property], 'important');
  }
  button.addEventListener('click', function () {
    quorvel_report('{{OnCloseButton}}', {});
  });
  document.body.appendChild(button);
}

window.alert = function (message) {
  quorvel_report('{{OnAlert}}', { message: message === undefined ? '' : String(message).slice(0, quorvel_messageLimit) });
};

window.addEventListener('load', function () {
  quorvel_report('{{OnPageLoaded}}', { location: window.location.href, readyState: document.readyState });
  quorvel_addCloseButton();
});

window.addEventListener('error', function (event) {
  quorvel_report('{{OnError}}', {
    message: event.message,
    filename: event.filename,
    lineno: event.lineno,
    colno: event.colno,
  });
  return false;
});

document.addEventListener('DOMContentLoaded', function () {
  quorvel_report('{{OnContentLoaded}}', { location: window.location.href, readyState: document.readyState });
});

// The functions the main program calls, as global names that its evaluated expressions reach.
window.{{AddService}} = {{AddService}};
window.{{AddExpense}} = {{AddExpense}};
window.{{SetPeriod}} = {{SetPeriod}};
window.{{SaveVoucher}} = {{SaveVoucher}};
window.{{ClickOn}} = {{ClickOn}};
window.{{GetStatus}} = {{GetStatus}};
window.{{GetValueForSelector}} = {{GetValueForSelector}};
window.{{SetEmailAddress}} = {{SetEmailAddress}};
window.{{GetProfiles}} = {{GetProfiles}};
window.{{GetAppointments}} = {{GetAppointments}};
window.{{GetVouchers}} = {{GetVouchers}};
window.{{GetServiceSlips}} = {{GetServiceSlips}};
window.{{GetExpenseSlips}} = {{GetExpenseSlips}};
window.{{InstrumentCallback}} = {{InstrumentCallback}};
})();
