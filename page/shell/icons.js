// The icons the shell draws, from the bundled icon set (no network).
import {
  createElement, LayoutDashboard, Store, ListTodo, ChartLine, Boxes, FileText, Landmark, Building2, HandCoins,
  Inbox, ShieldCheck, LifeBuoy, MessagesSquare, Users, Truck, FileSignature, History, Wallet, Tag, Target,
  CalendarClock, Megaphone, ScrollText, ShoppingCart, Receipt, Package, UserRound, CreditCard, NotebookPen,
  ClipboardList, Clock, Banknote, Undo2, Settings, Gauge, Server, LifeBuoy as Help, Radio, ClipboardCheck,
  Lock, HeartPulse, Flag, Archive, Menu, Search, LogOut, Eye, EyeOff, ArrowLeft, RefreshCw, WifiOff, Ban,
  Mail, KeyRound, Building, Loader2, Sparkles, ChevronRight, Hourglass, Star, FileBarChart, EllipsisVertical,
  Languages, Moon,
} from 'lucide';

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
