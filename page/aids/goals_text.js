// The words and figures of writing goals and sprints, as plain functions
// (no document, no clock of their own), so the page tests run them as they are.

export const SPRINT_LENGTHS = [10, 15, 25, 45, 60];
export const CHART_HEIGHT = 120;
export const CHART_MIN_BAR = 3;
export const CELEBRATE_KEY = 'vamel-celebrate';
export const CELEBRATE_MODES = [
  ['fireworks', 'Fireworks'],
  ['message', 'Just a message'],
  ['off', 'Off'],
];

const plural = (n, one, many) => (n === 1 ? one : many);
export const grouped = (n, locale) => Number(n || 0).toLocaleString(locale || 'en');
export const wordsText = (n, locale) => grouped(n, locale) + ' ' + plural(n, 'word', 'words');
export const minutesText = (n) => n + ' ' + plural(n, 'minute', 'minutes');

// The author's local date as "YYYY-MM-DD".
export function localDay(date) {
  const p = (n) => String(n).padStart(2, '0');
  return date.getFullYear() + '-' + p(date.getMonth() + 1) + '-' + p(date.getDate());
}

// Bars of the last days: each scaled to the largest of the daily goal, the
// day values and 1; a bar with words is never thinner than CHART_MIN_BAR.
export function chartBars(days, dailyGoal) {
  const top = Math.max(dailyGoal || 0, 1, ...days.map((d) => d.words || 0));
  const bars = days.map((d) => {
    const h = d.words > 0 ? Math.max(CHART_MIN_BAR, Math.round((d.words / top) * CHART_HEIGHT)) : 0;
    return { day: d.day, words: d.words, height: Math.min(CHART_HEIGHT, h) };
  });
  const goalY = dailyGoal > 0 ? CHART_HEIGHT - Math.round((dailyGoal / top) * CHART_HEIGHT) : null;
  return { top, bars, goalY };
}

// "<N> words a day to reach your goal by <month day> (<d> days left)." and
// the other lines of the book tile. Days left: the end of the deadline day
// less now, in days, rounded up.
export function deadlineLine({ deadline, goal, words, now, locale }) {
  if (!goal || !deadline) return '';
  if (words >= goal) return 'You’ve reached your book goal.';
  const [y, m, d] = deadline.split('-').map(Number);
  const end = new Date(y, m - 1, d + 1).getTime();
  if (end <= now) return 'The deadline has passed.';
  const left = Math.ceil((end - now) / 86400000);
  const perDay = Math.ceil((goal - words) / left);
  const date = new Date(y, m - 1, d).toLocaleDateString(locale || 'en', { month: 'long', day: 'numeric' });
  return wordsText(perDay, locale) + ' a day to reach your goal by ' + date + ' (' + left + ' ' + plural(left, 'day', 'days') + ' left).';
}

// The goal ring's figures and tooltip.
export function ringState({ daily, total, today, bookWords, locale }) {
  if (daily > 0 || total > 0) {
    const [done, goal, what] = daily > 0 ? [today, daily, 'Today'] : [bookWords, total, 'This book'];
    const pct = Math.min(100, Math.round((done / goal) * 100));
    return {
      unset: false,
      met: done >= goal,
      pct,
      tip: what + ': ' + grouped(done, locale) + ' of ' + grouped(goal, locale) + ' words (' + pct + '%). Click for your writing goals.',
    };
  }
  return { unset: true, met: false, pct: 0, tip: 'Set a writing goal: words a day, or for the whole book' };
}

// The sprint chip: "Sprint 12:05 · 230 words" or "Break 4:59".
export function chipText(sprint, now, words) {
  const left = Math.max(0, Math.ceil((sprint.end - now) / 1000));
  const clock = Math.floor(left / 60) + ':' + String(left % 60).padStart(2, '0');
  return (sprint.onBreak ? 'Break ' : 'Sprint ') + clock + (sprint.onBreak ? '' : ' · ' + wordsText(words));
}

// The rate line of a finished sprint without Pomodoro.
export function sprintFinishedText(minutes, words) {
  let t = 'In ' + minutesText(minutes);
  if (minutes > 0) t += ', about ' + Math.round(words / minutes) + ' a minute';
  return t + '. Nicely done. It’s saved in Writing Goals & Sprints.';
}

// When a sprint was: "Today, 14:05", "Yesterday, 09:10" or a short date.
export function sprintWhen(at, now, locale) {
  const when = new Date(at);
  const time = when.toLocaleTimeString(locale || 'en', { hour: '2-digit', minute: '2-digit' });
  const today = localDay(new Date(now));
  const yesterday = localDay(new Date(new Date(now).setDate(new Date(now).getDate() - 1)));
  const day = localDay(when);
  if (day === today) return 'Today, ' + time;
  if (day === yesterday) return 'Yesterday, ' + time;
  return when.toLocaleDateString(locale || 'en', { month: 'short', day: 'numeric' });
}
