// Writing goals in a book window: the words written today recorded in the
// book's `stats`, the goal ring in the top bar, sprints with their timer and
// chip, milestones and their celebrations, and Tools › Writing Goals &
// Sprints…. The rules (days, streaks, milestones) are the engine's
// (ov_goals_*); this module keeps time and shows them.
//
//   installGoalsActions(ctx) with ctx: { actions, call, doc, storage, say,
//     book(), total() → the book's word count or null while unknown,
//     persist(), bar(el), now?(), timers? }

import { openDialog } from '../workspace/dialog.js';
import { makeEl, makeButton, makeSelect } from '../workspace/dom.js';
import { addStylesheet } from '../workspace/stylesheets.js';
import {
  SPRINT_LENGTHS,
  CHART_HEIGHT,
  CELEBRATE_KEY,
  CELEBRATE_MODES,
  localDay,
  chartBars,
  deadlineLine,
  ringState,
  chipText,
  sprintFinishedText,
  sprintWhen,
  wordsText,
  minutesText,
  grouped,
} from './goals_text.js';

// How often the book's count is looked at; the chapter list recounts 400 ms
// after a change, so this follows typing closely enough.
export const TRACK_EVERY = 1000;
const SVG = 'http://www.w3.org/2000/svg';

// The words of the last days as a bar chart: axes, figures, a label under
// each day and the daily goal as a dashed line.
export function chartSvg(doc, days, daily) {
  const { top, bars, goalY } = chartBars(days, daily);
  const left = 44, bottom = 22, w = 14 * 26, width = left + w + 8, height = CHART_HEIGHT + bottom + 10;
  const svg = doc.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
  svg.setAttribute('class', 'goal-svg');
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'Words written on each of the last 14 days' + (daily ? ', with the daily goal of ' + grouped(daily) + ' words' : ''));
  const add = (tag, attrs, text) => {
    const n = doc.createElementNS(SVG, tag);
    for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, String(v));
    if (text != null) n.textContent = text;
    svg.append(n);
    return n;
  };
  const y0 = 10 + CHART_HEIGHT;
  add('line', { class: 'axis', x1: left, y1: 10, x2: left, y2: y0 });
  add('line', { class: 'axis', x1: left, y1: y0, x2: left + w, y2: y0 });
  add('text', { class: 'axis-label', x: left - 6, y: y0 + 4, 'text-anchor': 'end' }, '0');
  add('text', { class: 'axis-label', x: left - 6, y: 14, 'text-anchor': 'end' }, grouped(top));
  bars.forEach((b, i) => {
    const x = left + i * 26 + 4;
    const r = add('rect', { class: 'bar' + (daily && b.words >= daily ? ' met' : ''), x, y: y0 - b.height, width: 18, height: b.height });
    const t = doc.createElementNS(SVG, 'title');
    t.textContent = b.day + ': ' + wordsText(b.words);
    r.append(t);
    add('text', { class: 'axis-label', x: x + 9, y: y0 + 15, 'text-anchor': 'middle' }, String(Number(b.day.slice(8))));
  });
  if (goalY !== null) {
    add('line', { class: 'goal-line', x1: left, y1: 10 + goalY, x2: left + w, y2: 10 + goalY });
    // Above the line, or below it when the line runs along the top.
    add('text', { class: 'goal-label', x: left + w, y: 10 + goalY + (goalY < 14 ? 12 : -4), 'text-anchor': 'end' }, 'Goal ' + grouped(daily));
  }
  return svg;
}

export function installGoalsActions(ctx) {
  const { actions, call, doc, storage, say } = ctx;
  const timers = ctx.timers || globalThis;
  const now = ctx.now || (() => Date.now());
  addStylesheet(doc, 'aids.css');
  let last = null; // the total last recorded, null until the book is first counted
  let lastDay = null;
  let bookId;
  let sprint = null;
  let tracking = Promise.resolve();
  let pendingShow = null;

  const stats = () => {
    const b = ctx.book();
    // The window installs this before its book has loaded.
    if (!b) return { days: {}, goals: {}, sprints: [] };
    if (!b.stats || typeof b.stats !== 'object') b.stats = { days: {}, goals: {}, sprints: [] };
    return b.stats;
  };
  const goals = () => stats().goals || {};
  const today = () => localDay(new Date(now()));
  const total = () => {
    const t = ctx.total();
    return typeof t === 'number' && t >= 0 ? t : null;
  };

  // --- recording the day ---------------------------------------------------------
  function track() {
    tracking = tracking.then(trackNow).catch(() => {});
    return tracking;
  }
  async function trackNow() {
    const book = ctx.book();
    if (!book) return;
    const t = total();
    if (t === null) return;
    // Another book (or the first count): a new baseline, never counted as writing.
    if (book.id !== bookId || last === null) {
      bookId = book.id;
      last = t;
    }
    const day = today();
    if (t === last && day === lastDay) return;
    const reply = await call('ov_goals_track', { stats: stats(), today: day, before: last, total: t, title: (book.title || '').trim() });
    last = t;
    lastDay = day;
    book.stats = reply.stats;
    if (reply.save) ctx.persist();
    drawRing();
    if (reply.show) {
      timers.clearTimeout(pendingShow);
      pendingShow = timers.setTimeout(() => celebrate(reply.show), 700);
    }
  }
  timers.setInterval(track, TRACK_EVERY);

  // --- celebrations --------------------------------------------------------------------
  const mode = () => (storage && storage.getItem(CELEBRATE_KEY)) || 'fireworks';
  let overlay = null;
  function celebrate(c, { stay = false, force = false } = {}) {
    if (mode() === 'off' && !force) return;
    if (overlay) overlay.remove();
    overlay = makeEl(doc, 'div', 'celebration');
    overlay.setAttribute('role', 'status');
    const card = makeEl(doc, 'div', 'celebration-card');
    card.append(makeEl(doc, 'div', 'celebration-icon', c.icon), makeEl(doc, 'h2', 'celebration-title', c.title), makeEl(doc, 'p', 'celebration-text', c.text));
    const close = makeButton(doc, 'Close', 'ov-button', () => hide());
    card.append(close);
    const reduced = doc.defaultView && doc.defaultView.matchMedia && doc.defaultView.matchMedia('(prefers-reduced-motion: reduce)').matches;
    if (mode() === 'fireworks' && !reduced) overlay.append(fireworks());
    overlay.append(card);
    doc.body.append(overlay);
    const mine = overlay;
    function hide() {
      mine.remove();
      if (overlay === mine) overlay = null;
    }
    overlay.addEventListener('keydown', (e) => e.key === 'Escape' && hide());
    if (!stay) timers.setTimeout(hide, 7000);
    return hide;
  }
  function fireworks() {
    const box = makeEl(doc, 'div', 'fireworks');
    box.setAttribute('aria-hidden', 'true');
    for (let i = 0; i < 24; i++) {
      const spark = makeEl(doc, 'span', 'spark');
      spark.style.setProperty('--a', (i * 15) + 'deg');
      spark.style.setProperty('--d', (60 + (i % 4) * 25) + 'px');
      spark.style.setProperty('--h', String((i * 47) % 360));
      box.append(spark);
    }
    return box;
  }

  // --- the goal ring -----------------------------------------------------------------
  const ring = makeEl(doc, 'button', 'tool-button goal-ring');
  ring.type = 'button';
  ring.dataset.action = 'writingGoals';
  ring.addEventListener('click', () => actions.writingGoals());
  const ringSvg = doc.createElementNS(SVG, 'svg');
  ringSvg.setAttribute('viewBox', '0 0 20 20');
  ringSvg.setAttribute('aria-hidden', 'true');
  ringSvg.innerHTML = '<circle class="goal-ring-track" cx="10" cy="10" r="8"/><circle class="goal-ring-done" cx="10" cy="10" r="8" pathLength="100" transform="rotate(-90 10 10)"/>';
  ring.append(ringSvg);
  const chip = makeEl(doc, 'div', 'sprint-chip');
  chip.hidden = true;
  chip.setAttribute('role', 'timer');
  const chipLabel = makeEl(doc, 'span', 'sprint-chip-text');
  chip.append(chipLabel, makeButton(doc, 'Stop', 'sprint-chip-stop', () => stopSprint()));
  if (ctx.bar) {
    ctx.bar(ring);
    ctx.bar(chip);
  }
  function drawRing() {
    const g = goals();
    const s = stats();
    const day = s.days && s.days[today()];
    const r = ringState({ daily: g.daily || 0, total: g.total || 0, today: day ? Math.max(0, day.last - day.start) : 0, bookWords: total() || 0 });
    ring.title = r.tip;
    ring.setAttribute('aria-label', r.tip);
    ring.classList.toggle('unset', r.unset);
    ring.classList.toggle('met', r.met);
    ringSvg.lastChild.setAttribute('stroke-dasharray', r.pct + ' 100');
  }
  drawRing();

  // --- sprints -------------------------------------------------------------------------
  let tick = null;
  function startSprint(minutes, pomodoro, keepDone = 0) {
    const t = total() ?? 0;
    sprint = { minutes, pomodoro, startWords: t, startedAt: now(), end: now() + minutes * 60000, onBreak: false, done: keepDone };
    timers.clearInterval(tick);
    tick = timers.setInterval(sprintTick, 1000);
    sprintTick();
  }
  function sprintWords() {
    return sprint ? Math.max(0, (total() ?? sprint.startWords) - sprint.startWords) : 0;
  }
  async function recordSprint() {
    const words = sprintWords();
    const minutes = Math.round((now() - sprint.startedAt) / 60000);
    const reply = await call('ov_goals_sprint', { stats: stats(), at: new Date(now()).toISOString(), minutes, words });
    ctx.book().stats = reply.stats;
    ctx.persist();
    return { words, minutes };
  }
  async function sprintTick() {
    if (!sprint) return;
    chip.hidden = false;
    chip.classList.toggle('on-break', sprint.onBreak);
    chipLabel.textContent = chipText(sprint, now(), sprintWords());
    if (now() < sprint.end) return;
    const s = sprint;
    if (s.onBreak) {
      startSprint(s.minutes, true, s.done);
      say('Break’s over. The next sprint has started.');
      return;
    }
    await track();
    const { words, minutes } = await recordSprint();
    if (s.pomodoro) {
      const done = s.done + 1;
      const long = done % 4 === 0;
      sprint = { ...s, onBreak: true, done, end: now() + (long ? 15 : 5) * 60000 };
      if (mode() === 'off') say('Sprint done: ' + wordsText(words) + ' in ' + minutes + ' minutes. ' + (long ? 'Fifteen' : 'Five') + '-minute break.');
      else if (long) celebrate({ icon: '🍅', title: 'Four sprints done! ' + wordsText(words) + ' in this one.', text: 'Take a longer 15-minute break. Stand up, get a drink, look out of a window.' });
      else celebrate({ icon: '⏱️', title: 'Sprint done: ' + wordsText(words) + '!', text: minutes + ' minutes well spent. Five-minute break, then the next one starts.' });
      return;
    }
    endSprint();
    if (mode() === 'off')
      openDialog({ doc, title: 'Sprint finished', text: [wordsText(words) + '. ' + sprintFinishedText(minutes, words)], buttons: [{ label: 'OK', value: true, default: true, cancel: true }] });
    else celebrate({ icon: '⏱️', title: 'Sprint finished: ' + wordsText(words) + '!', text: sprintFinishedText(minutes, words) }, { stay: true });
  }
  function endSprint() {
    sprint = null;
    timers.clearInterval(tick);
    chip.hidden = true;
  }
  async function stopSprint() {
    if (!sprint) return;
    const s = sprint;
    if (s.onBreak) {
      endSprint();
      say('Sprints stopped.');
      return;
    }
    await track();
    const { words, minutes } = await recordSprint();
    endSprint();
    say('Sprint stopped: ' + wordsText(words) + ' in ' + minutesText(minutes) + '.');
  }

  // --- View › Writing Goals & Sprints… and Graph Word Count… ----------------------------
  actions.writingGoals = () => openGoals();
  actions.wordCountGraph = async () => {
    await track();
    const body = makeEl(doc, 'div', 'goals');
    const figure = makeEl(doc, 'figure', 'goal-chart');
    const caption = makeEl(doc, 'figcaption', 'goal-sub');
    figure.append(caption);
    body.append(figure);
    const dialog = openDialog({ doc, title: 'Word Count', body, buttons: [{ label: 'Done', value: null, default: true, cancel: true }], className: 'goals-dialog' });
    try {
      const summary = await call('ov_goals_summary', { stats: stats(), today: today() });
      const written = summary.days.reduce((n, d) => n + d.words, 0);
      caption.textContent = wordsText(written) + ' written in the last 14 days; ' + wordsText(total() ?? 0) + ' in the book.';
      figure.prepend(chartSvg(doc, summary.days, goals().daily || 0));
    } catch (error) {
      caption.textContent = error.message;
    }
    return dialog.answer;
  };

  async function openGoals() {
    await track();
    const body = makeEl(doc, 'div', 'goals');
    const dialog = openDialog({ doc, title: 'Writing Goals & Sprints', body, buttons: [{ label: 'Done', value: null, default: true, cancel: true }], className: 'goals-dialog' });
    const tiles = makeEl(doc, 'div', 'goal-tiles');
    const line = makeEl(doc, 'p', 'goal-deadline');
    const chart = makeEl(doc, 'figure', 'goal-chart');
    const form = makeEl(doc, 'div', 'goal-form');
    const sprints = makeEl(doc, 'section', 'goal-sprints');
    const message = makeEl(doc, 'p', 'goal-message');
    message.setAttribute('role', 'status');
    body.append(tiles, line, chart, form, message, sprints);

    const field = (label, value, type, onChange) => {
      const l = makeEl(doc, 'label', 'goal-field');
      const input = makeEl(doc, 'input');
      input.type = type;
      if (type === 'number') {
        input.min = '0';
        input.step = '100';
      }
      input.value = value;
      input.addEventListener('change', () => onChange(input));
      l.append(makeEl(doc, 'span', '', label), input);
      form.append(l);
      return input;
    };
    async function setGoal(args, input) {
      try {
        const reply = await call('ov_goals_set', { stats: stats(), ...args });
        ctx.book().stats = reply.stats;
        ctx.persist();
        message.textContent = reply.message;
        if (input && input.type === 'number') input.value = String(reply.stats.goals[Object.keys(args)[0]] || '');
      } catch (error) {
        message.textContent = error.message;
      }
      draw();
    }
    const g0 = goals();
    field('Words a day', g0.daily || '', 'number', (i) => setGoal({ daily: i.value === '' ? 0 : Number(i.value) }, i));
    field('Words for the book', g0.total || '', 'number', (i) => setGoal({ total: i.value === '' ? 0 : Number(i.value) }, i));
    field('Deadline', g0.deadline || '', 'date', (i) => setGoal({ deadline: i.value }, i));
    const celebrateSel = makeSelect(doc, CELEBRATE_MODES, mode(), (v) => storage && storage.setItem(CELEBRATE_KEY, v));
    const cl = makeEl(doc, 'label', 'goal-field');
    cl.append(makeEl(doc, 'span', '', 'Celebrations'), celebrateSel);
    form.append(cl);

    async function draw() {
      let summary;
      try {
        summary = await call('ov_goals_summary', { stats: stats(), today: today() });
      } catch (error) {
        message.textContent = error.message;
        return;
      }
      const g = goals();
      const words = total() ?? 0;
      tiles.replaceChildren(
        tile('Today', grouped(summary.today), g.daily ? 'of ' + grouped(g.daily) + ' words' : 'words today', g.daily ? Math.min(1, summary.today / g.daily) : null),
        tile('Streak', String(summary.streak), g.daily ? 'days in a row at your daily goal' : 'set a daily goal to start one', null),
        tile('Book', grouped(words), g.total ? 'of ' + grouped(g.total) + ' words' : 'words in the book', g.total ? Math.min(1, words / g.total) : null),
      );
      line.textContent = deadlineLine({ deadline: g.deadline, goal: g.total, words, now: now() });
      line.hidden = !line.textContent;
      chart.replaceChildren(chartSvg(doc, summary.days, g.daily || 0));
      drawSprints();
      drawRing();
    }
    function tile(title, figure, sub, share) {
      const t = makeEl(doc, 'div', 'goal-tile');
      t.append(makeEl(doc, 'h3', '', title), makeEl(doc, 'div', 'goal-figure', figure), makeEl(doc, 'div', 'goal-sub', sub));
      if (share !== null) {
        const bar = makeEl(doc, 'div', 'goal-bar');
        bar.setAttribute('role', 'progressbar');
        bar.setAttribute('aria-label', title);
        bar.setAttribute('aria-valuemin', '0');
        bar.setAttribute('aria-valuemax', '100');
        bar.setAttribute('aria-valuenow', String(Math.round(share * 100)));
        const fill = makeEl(doc, 'div', 'goal-bar-fill');
        fill.style.width = Math.round(share * 100) + '%';
        bar.append(fill);
        t.append(bar);
      }
      return t;
    }
    function drawSprints() {
      sprints.replaceChildren(makeEl(doc, 'h3', '', 'Sprints'));
      const start = makeEl(doc, 'div', 'sprint-start');
      const length = makeSelect(doc, SPRINT_LENGTHS.map((m) => [String(m), m + ' minutes']), '25', () => {});
      length.setAttribute('aria-label', 'Sprint length');
      const pomo = makeEl(doc, 'label', 'sprint-pomodoro');
      const box = makeEl(doc, 'input');
      box.type = 'checkbox';
      pomo.append(box, ' Pomodoro: 5-minute breaks between sprints, 15 minutes after every fourth');
      const go = sprint
        ? makeButton(doc, 'Stop Sprint', 'ov-button', async () => {
            await stopSprint();
            drawSprints();
          })
        : makeButton(doc, 'Start Sprint', 'ov-button primary', () => {
            startSprint(Number(length.value), box.checked);
            dialog.close(null);
          });
      start.append(length, pomo, go);
      sprints.append(start);
      const list = Array.isArray(stats().sprints) ? stats().sprints : [];
      const todays = list.filter((s) => localDay(new Date(s.at)) === today());
      sprints.append(makeEl(doc, 'p', 'goal-sub', 'Today: ' + todays.length + ' ' + (todays.length === 1 ? 'sprint' : 'sprints') + ', ' + wordsText(todays.reduce((n, s) => n + (s.words || 0), 0)) + '.'));
      const table = makeEl(doc, 'ul', 'sprint-history');
      for (const s of list.slice(-10).reverse()) {
        const li = makeEl(doc, 'li');
        li.append(
          makeEl(doc, 'span', 'when', sprintWhen(s.at, now())),
          makeEl(doc, 'span', '', minutesText(s.minutes)),
          makeEl(doc, 'span', '', wordsText(s.words)),
          makeEl(doc, 'span', 'rate', s.minutes > 0 ? Math.round(s.words / s.minutes) + ' a minute' : ''),
        );
        table.append(li);
      }
      if (list.length) sprints.append(table);
    }
    await draw();
    return dialog.answer;
  }

  return { track, startSprint, stopSprint, celebrate, get sprint() { return sprint; } };
}
