// The icons the shell draws, from the bundled icon set (no network).
// Each icon from its own file: the package's index would bring the whole set
// into the first screen's code (the kit loads the set later, when a view needs it).
import createElement from 'lucide/dist/esm/createElement.mjs';
import LayoutDashboard from 'lucide/dist/esm/icons/layout-dashboard.mjs';
import Store from 'lucide/dist/esm/icons/store.mjs';
import ListTodo from 'lucide/dist/esm/icons/list-todo.mjs';
import ChartLine from 'lucide/dist/esm/icons/chart-line.mjs';
import Boxes from 'lucide/dist/esm/icons/boxes.mjs';
import FileText from 'lucide/dist/esm/icons/file-text.mjs';
import Landmark from 'lucide/dist/esm/icons/landmark.mjs';
import Building2 from 'lucide/dist/esm/icons/building-complex.mjs';
import HandCoins from 'lucide/dist/esm/icons/hand-coins.mjs';
import Inbox from 'lucide/dist/esm/icons/inbox.mjs';
import ShieldCheck from 'lucide/dist/esm/icons/shield-check.mjs';
import LifeBuoy from 'lucide/dist/esm/icons/life-buoy.mjs';
import MessagesSquare from 'lucide/dist/esm/icons/messages-square.mjs';
import Users from 'lucide/dist/esm/icons/users.mjs';
import Truck from 'lucide/dist/esm/icons/truck.mjs';
import FileSignature from 'lucide/dist/esm/icons/file-pen-line.mjs';
import History from 'lucide/dist/esm/icons/rotate-ccw-clock.mjs';
import Wallet from 'lucide/dist/esm/icons/wallet.mjs';
import Tag from 'lucide/dist/esm/icons/tag.mjs';
import Target from 'lucide/dist/esm/icons/target.mjs';
import CalendarClock from 'lucide/dist/esm/icons/calendar-clock.mjs';
import Megaphone from 'lucide/dist/esm/icons/megaphone.mjs';
import ScrollText from 'lucide/dist/esm/icons/scroll-text.mjs';
import ShoppingCart from 'lucide/dist/esm/icons/shopping-cart.mjs';
import Receipt from 'lucide/dist/esm/icons/receipt.mjs';
import Package from 'lucide/dist/esm/icons/package.mjs';
import UserRound from 'lucide/dist/esm/icons/user-round.mjs';
import CreditCard from 'lucide/dist/esm/icons/credit-card.mjs';
import NotebookPen from 'lucide/dist/esm/icons/notebook-pen.mjs';
import ClipboardList from 'lucide/dist/esm/icons/clipboard-list.mjs';
import Clock from 'lucide/dist/esm/icons/clock.mjs';
import Banknote from 'lucide/dist/esm/icons/banknote.mjs';
import Undo2 from 'lucide/dist/esm/icons/undo-2.mjs';
import Settings from 'lucide/dist/esm/icons/settings.mjs';
import Gauge from 'lucide/dist/esm/icons/gauge.mjs';
import Server from 'lucide/dist/esm/icons/server.mjs';
import Help from 'lucide/dist/esm/icons/life-buoy.mjs';
import Radio from 'lucide/dist/esm/icons/radio.mjs';
import ClipboardCheck from 'lucide/dist/esm/icons/clipboard-check.mjs';
import Lock from 'lucide/dist/esm/icons/lock.mjs';
import HeartPulse from 'lucide/dist/esm/icons/heart-pulse.mjs';
import Flag from 'lucide/dist/esm/icons/flag.mjs';
import Archive from 'lucide/dist/esm/icons/archive.mjs';
import Menu from 'lucide/dist/esm/icons/menu.mjs';
import Search from 'lucide/dist/esm/icons/search.mjs';
import LogOut from 'lucide/dist/esm/icons/log-out.mjs';
import Eye from 'lucide/dist/esm/icons/eye.mjs';
import EyeOff from 'lucide/dist/esm/icons/eye-off.mjs';
import ArrowLeft from 'lucide/dist/esm/icons/arrow-left.mjs';
import RefreshCw from 'lucide/dist/esm/icons/refresh-cw.mjs';
import WifiOff from 'lucide/dist/esm/icons/wifi-off.mjs';
import Ban from 'lucide/dist/esm/icons/ban.mjs';
import Mail from 'lucide/dist/esm/icons/mail.mjs';
import KeyRound from 'lucide/dist/esm/icons/key-round.mjs';
import Building from 'lucide/dist/esm/icons/building.mjs';
import Loader2 from 'lucide/dist/esm/icons/loader-circle.mjs';
import Sparkles from 'lucide/dist/esm/icons/sparkles.mjs';
import ChevronRight from 'lucide/dist/esm/icons/chevron-right.mjs';
import Hourglass from 'lucide/dist/esm/icons/hourglass.mjs';
import Star from 'lucide/dist/esm/icons/star.mjs';
import FileBarChart from 'lucide/dist/esm/icons/file-chart-column-increasing.mjs';
import EllipsisVertical from 'lucide/dist/esm/icons/ellipsis-vertical.mjs';
import Languages from 'lucide/dist/esm/icons/languages.mjs';
import Moon from 'lucide/dist/esm/icons/moon.mjs';

const ICONS = {
  'layout-dashboard': LayoutDashboard, store: Store, 'list-todo': ListTodo, 'chart-line': ChartLine, boxes: Boxes,
  'file-text': FileText, landmark: Landmark, 'building-2': Building2, 'hand-coins': HandCoins, inbox: Inbox,
  'shield-check': ShieldCheck, 'life-buoy': LifeBuoy, messages: MessagesSquare, users: Users, truck: Truck,
  'file-signature': FileSignature, history: History, wallet: Wallet, tag: Tag, target: Target,
  'calendar-clock': CalendarClock, megaphone: Megaphone, 'scroll-text': ScrollText, 'shopping-cart': ShoppingCart,
  receipt: Receipt, package: Package, user: UserRound, 'credit-card': CreditCard, 'notebook-pen': NotebookPen,
  'clipboard-list': ClipboardList, clock: Clock, banknote: Banknote, undo: Undo2, settings: Settings, gauge: Gauge,
  server: Server, help: Help, radio: Radio, 'clipboard-check': ClipboardCheck, lock: Lock, 'heart-pulse': HeartPulse,
  flag: Flag, archive: Archive, menu: Menu, search: Search, 'log-out': LogOut, eye: Eye, 'eye-off': EyeOff,
  'arrow-left': ArrowLeft, refresh: RefreshCw, 'wifi-off': WifiOff, ban: Ban, mail: Mail, key: KeyRound,
  building: Building, loader: Loader2, sparkles: Sparkles, 'chevron-right': ChevronRight, hourglass: Hourglass,
  star: Star, 'file-bar-chart': FileBarChart, more: EllipsisVertical, languages: Languages, moon: Moon,
};

export function icon(name, cls = 'w-4 h-4') {
  const node = ICONS[name] || ICONS.sparkles;
  const el = createElement(node, { class: cls, 'aria-hidden': 'true' });
  el.dataset.icon = name;
  return el;
}

/** Replaces every <i data-icon="name"> inside root by its drawing. */
export function drawIcons(root = document) {
  root.querySelectorAll('i[data-icon]').forEach((i) => {
    i.replaceWith(icon(i.dataset.icon, i.getAttribute('class') || 'w-4 h-4'));
  });
}
