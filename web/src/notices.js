// Notices are the page's only error channel: whatever fails reaches the user here.

const DEFAULT_MS = { info: 5000, error: 12000 };

export function notify(message, { kind = 'info', title = '', actions = [], ms } = {}) {
  const host = document.getElementById('notices');
  const box = document.createElement('div');
  box.className = `notice ${kind}`;
  box.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const text = document.createElement('div');
  text.className = 'text';
  if (title) {
    const heading = document.createElement('b');
    heading.textContent = title;
    text.append(heading);
  }
  text.append(document.createTextNode(message));
  const buttons = document.createElement('div');
  buttons.className = 'actions';
  for (const action of actions) {
    const button = document.createElement('button');
    button.textContent = action.label;
    button.addEventListener('click', () => action.run());
    buttons.append(button);
  }
  const close = document.createElement('button');
  close.textContent = '✕';
  close.setAttribute('aria-label', 'Dismiss');
  close.addEventListener('click', () => box.remove());
  buttons.append(close);
  box.append(text, buttons);
  host.append(box);
  while (host.children.length > 5) host.firstElementChild.remove();
  const lifetime = ms ?? DEFAULT_MS[kind] ?? 6000;
  if (lifetime > 0) setTimeout(() => box.remove(), lifetime);
  return box;
}

export function notifyError(title, error) {
  const message = error && error.message ? error.message : String(error);
  return notify(message, { kind: 'error', title });
}
