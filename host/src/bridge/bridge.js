// The page bridge: installed into every page before the page's own scripts.
// The platform layer calls this function with its message channel (`post`,
// which returns a promise of the host's reply) and the notification
// permission the page starts with.
(function installBridge(channel, initialPermission) {
  'use strict';
  if (window.__orvantaBridge) return;
  Object.defineProperty(window, '__orvantaBridge', { value: true });

  // Every call answers with a promise, also when the channel is missing.
  const post = (message) => {
    try { return Promise.resolve(channel(message)); } catch (err) { return Promise.reject(err); }
  };

  const asText = (message) => (message === undefined ? '' : String(message));

  // alert: a native message box; the page goes on at once.
  const alert = function alert(message) {
    post({ kind: 'alert', message: asText(message) }).catch(() => {});
  };
  Object.defineProperty(window, 'alert', { value: alert, writable: true, configurable: true });

  // confirm stays the engine's own synchronous call, which the host answers
  // with a native OK/Cancel box before the caller goes on.

  let permission = initialPermission;
  const recorded = (answer) =>
    answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;

  // Options travel as JSON: functions and other non-data values drop out.
  const plain = (value) => {
    try { return JSON.parse(JSON.stringify(value)); } catch { return {}; }
  };

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      const given = options && typeof options === 'object' ? options : {};
      const sent = Object.freeze(Object.assign({}, plain(given), { title: asText(title) }));
      this.title = sent.title;
      this.body = typeof sent.body === 'string' ? sent.body : '';
      this.tag = typeof sent.tag === 'string' ? sent.tag : '';
      this.icon = typeof sent.icon === 'string' ? sent.icon : '';
      this.data = given.data === undefined ? null : given.data;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      post({ kind: 'notify', options: sent })
        .then(() => this.fire('show'))
        .catch(() => this.fire('error'));
    }

    fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }

    close() {}

    static get permission() { return permission; }
    static set permission(_) { throw new Error('Readonly property'); }

    static requestPermission(callback) {
      return post({ kind: 'permission' }).then((answer) => {
        permission = recorded(answer);
        if (typeof callback === 'function') callback(answer);
        return answer;
      });
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
})
