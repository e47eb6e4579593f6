// Keeping Orvelle current, from the window's side: when to ask the host about
// a new version, what to tell the author (only when they asked, or when an
// update is ready), the banner that offers the restart, and the week's quiet
// the author can ask for. The host checks, downloads, verifies and installs.
//
// mountUpdates(env): env = {
//   doc, host ({ call, on }), desktop (true in the desktop app),
//   say(text) → a passing message, refreshMenus() → the menus read `ready()` again,
//   storage (the key-value storage every window shares), now() → milliseconds,
//   timers ({ setTimeout, setInterval }), auto (false: no checks of its own)
// }

import { makeButton, makeEl } from './dom.js';
import { addStylesheet } from './stylesheets.js';

export const UPDATES_ON = true;
export const UPDATE_FIRST_MS = 20000;
export const UPDATE_EVERY_MS = 3600000;
export const UPDATE_QUIET_KEY = 'orvelle-update-quiet-until';
const FIRST_RETRY_MS = 60000;
const DUE_EVERY_MS = 300000;
const WEEK_MS = 7 * 24 * 3600 * 1000;

const OFFLINE_WORDS = ['network', 'dns', 'connect', 'timeout', 'time out', 'timedout', 'timed out', 'offline', 'resolve'];

// What an asked check that failed tells the author.
export function updateFailureText(text) {
  const lower = String(text || '').toLowerCase();
  if (OFFLINE_WORDS.some((w) => lower.includes(w)))
    return 'Orvelle couldn’t reach the internet to check for updates. Try again when you’re online.';
  return 'Orvelle couldn’t check for updates: ' + text;
}

export function mountUpdates(env) {
  const { doc, host, desktop } = env;
  const win = doc.defaultView;
  const say = env.say || (() => {});
  const now = env.now || (() => Date.now());
  const timers = env.timers || win;
  const storage = env.storage || null;
  const updateState = { ready: null, busy: false, later: false };
  let updateLastAsked = 0;
  let banner = null;

  function updateQuietUntil() {
    try {
      const value = Number(storage && storage.getItem(UPDATE_QUIET_KEY));
      return Number.isFinite(value) ? value : 0;
    } catch {
      return 0;
    }
  }

  function hideBanner() {
    if (banner) banner.hidden = true;
  }

  function showBanner(record) {
    if (!banner) {
      addStylesheet(doc, 'updates.css');
      const text = makeEl(doc, 'p', 'update-banner-text');
      text.id = 'updateBannerText';
      const week = makeButton(doc, 'Not This Week', 'ov-button', () => notThisWeek());
      week.id = 'updateWeek';
      const later = makeButton(doc, 'Later', 'ov-button', () => {
        updateState.later = true;
        hideBanner();
      });
      later.id = 'updateLater';
      const restart = makeButton(doc, 'Restart Now', 'ov-button primary', () => updateRestart());
      restart.id = 'updateNow';
      const buttons = makeEl(doc, 'div', 'update-banner-buttons');
      buttons.append(week, later, restart);
      banner = makeEl(doc, 'div', 'update-banner');
      banner.id = 'updateBanner';
      banner.setAttribute('role', 'region');
      banner.setAttribute('aria-label', 'Update ready');
      banner.append(text, buttons);
      doc.body.prepend(banner);
    }
    banner.querySelector('#updateBannerText').textContent =
      'Orvelle ' +
      record.version +
      ' is ready, with the latest fixes (we recommend it). Restart now (your books are saved first), or it installs the next time you quit Orvelle.';
    banner.hidden = false;
    banner.querySelector('#updateNow').focus();
  }

  function notThisWeek() {
    try {
      storage.setItem(UPDATE_QUIET_KEY, String(now() + WEEK_MS));
    } catch {}
    updateState.later = true;
    hideBanner();
    say('No update reminders this week. Updates still install when you quit Orvelle.');
  }

  function updateShowReady(record, asked) {
    updateState.ready = record;
    if (env.refreshMenus) env.refreshMenus();
    if (!asked && (updateState.later || updateQuietUntil() > now())) return;
    showBanner(record);
  }

  async function updateRestart() {
    hideBanner();
    try {
      await host.call('ov_update_restart', {});
    } catch (error) {
      say('The update couldn’t start: ' + error.message);
    }
  }

  async function updateCheck(how) {
    if (!desktop || !UPDATES_ON || updateState.busy) return;
    const asked = how === 'asked';
    if (updateState.ready) {
      if (!asked) return;
      updateState.later = false;
      updateShowReady(updateState.ready, true);
      return;
    }
    updateState.busy = true;
    updateLastAsked = now();
    try {
      if (asked) say('Checking for a new version of Orvelle…');
      const record = await host.call('ov_update_check', { auto: how === 'first' });
      if (!record) {
        if (asked) say('You have the newest version of Orvelle.');
      } else if (record.ready) {
        updateShowReady(record, asked);
      } else {
        if (asked) say('Downloading Orvelle ' + record.version + '. You can keep working.');
        // The banner comes with the host's ready announcement.
        await host.call('ov_update_download', {});
      }
    } catch (error) {
      if (asked) say(updateFailureText(error.message));
    } finally {
      updateState.busy = false;
    }
  }

  if (desktop && host.on) host.on('orvelle://update-ready', (record) => updateShowReady(record, false));

  // Automatic checks: the first once the window has been up a while and has
  // the keyboard, then at most hourly while the author is in the window.
  const focused = () => doc.hasFocus() && !doc.hidden;
  function dueCheck() {
    if (updateLastAsked !== 0 && now() - updateLastAsked >= UPDATE_EVERY_MS && focused()) updateCheck('daily');
  }
  if (desktop && env.auto !== false) {
    const firstCheck = () => {
      if (doc.hasFocus()) updateCheck('first');
      else timers.setTimeout(firstCheck, FIRST_RETRY_MS);
    };
    timers.setTimeout(firstCheck, UPDATE_FIRST_MS);
    win.addEventListener('focus', dueCheck);
    doc.addEventListener('visibilitychange', dueCheck);
    timers.setInterval(dueCheck, DUE_EVERY_MS);
  }

  return {
    ready: () => updateState.ready,
    state: updateState,
    check: updateCheck,
    restart: updateRestart,
    showReady: updateShowReady,
    quietUntil: updateQuietUntil,
    dueCheck,
  };
}

// The library window, once started, reports an update that failed to
// install at the last quit.
export async function reportFailedUpdate({ host, showNotice }) {
  let text = null;
  try {
    text = await host.call('ov_update_failed', {});
  } catch {
    return;
  }
  if (!text) return;
  const version = String(text).split(' ')[0];
  await showNotice({
    title: 'The Update Wasn’t Installed',
    paragraphs: [
      'Orvelle downloaded version ' + version + ' but couldn’t install it when it closed, so you still have this version. Your books are fine.',
      ['Orvelle will offer the update again. If it keeps failing, download the newest version from ', { bold: 'orvelle.app' }, ' and install it over this one.'],
    ],
  });
}
