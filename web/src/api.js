// The one way the page talks to the service: every answer that is not a success
// becomes a ServiceError carrying the service's own message, so callers only
// have to show it.

export const TRADE_MARKER = 'velmora';

// The service refuses these unless the request proves it came from this page.
const GUARDED_PATHS = new Set([
  '/api/mt5/live',
  '/api/mt5/order',
  '/api/mt5/modify',
  '/api/mt5/close',
  '/api/secret',
]);

export class ServiceError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'ServiceError';
    this.status = status;
  }
}

export function isGuarded(path) {
  return GUARDED_PATHS.has(path.split('?')[0]);
}

function headersFor(path, hasBody) {
  const headers = { Accept: 'application/json' };
  if (hasBody) headers['Content-Type'] = 'application/json';
  if (isGuarded(path)) headers['X-Velmora'] = TRADE_MARKER;
  return headers;
}

function errorMessage(status, statusText, data) {
  if (data && typeof data === 'object' && typeof data.error === 'string' && data.error) return data.error;
  if (status === 404) return 'Not found';
  return `The service answered ${status}${statusText ? ` ${statusText}` : ''}.`;
}

export async function request(method, path, body) {
  const hasBody = body !== undefined;
  let response;
  try {
    response = await fetch(path, {
      method,
      headers: headersFor(path, hasBody),
      body: hasBody ? JSON.stringify(body) : undefined,
      cache: 'no-store',
    });
  } catch {
    throw new ServiceError('The Velmora service is not reachable. Is it still running?', 0);
  }
  const text = await response.text();
  let data;
  let parsed = true;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    parsed = false;
  }
  if (!response.ok) throw new ServiceError(errorMessage(response.status, response.statusText, parsed ? data : null), response.status);
  if (!parsed) throw new ServiceError('The service sent an answer that is not JSON.', response.status);
  return data;
}

export function query(params) {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== '') search.set(key, String(value));
  }
  return search.toString();
}

export const getJson = (path) => request('GET', path);
export const postJson = (path, body) => request('POST', path, body ?? {});
